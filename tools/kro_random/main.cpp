// kro_random: writes a shell script that exercises positioning through
// kro_test: random files of test blocks, then twenty jumps to random
// places, each checked for its position and its block.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "script_writer.h"

namespace {

constexpr const char *kUsage = "Usage: kro_random -f <filename>";

constexpr const char *kHelp =
    "Usage: kro_random -f <filename> [-s seed] [-b blocks] [-m bytes]\n"
    "Writes a shell script that runs kro_test on the drive named by its first\n"
    "argument or by KRO_TAPE: it writes up to 9 files of test blocks, then\n"
    "jumps 20 times to random blocks, checking the position and the block.\n"
    "  -f filename  the script to write\n"
    "  -s seed      seed of the random choices (default: the time)\n"
    "  -b blocks    files hold fewer blocks than this (default 6000, at most 1000000)\n"
    "  -m bytes     test blocks hold 10 to this many bytes (default 32767, at most\n"
    "               16777215); the drive must take blocks this large\n";

// The most -b allows: files of up to 999999 blocks, some 32 GB of test
// blocks each, are far more than a positioning exercise needs, and a
// script that asks for more would run for days.
constexpr long kMaxBlockModulus = 1'000'000;

// Test blocks from 10 bytes up to the largest block READ BLOCK LIMITS can
// report.
constexpr long kLeastLargestBlock = 10;
constexpr long kMostLargestBlock = 0xFFFFFF;

// A whole decimal number, or false.
bool number(const char *text, long &out) {
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0)
        return false;
    out = v;
    return true;
}

} // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }

    const char *filename = nullptr;
    long seed = 0;
    bool seeded = false;
    kro_random::Options options;
    int c;
    while ((c = ::getopt(argc, argv, "f:s:b:m:")) != -1) {
        switch (c) {
        case 'f':
            filename = optarg;
            break;
        case 's':
            if (!number(optarg, seed)) {
                std::fprintf(stderr, "kro_random: the seed must be a number: %s\n", optarg);
                return 1;
            }
            seeded = true;
            break;
        case 'b':
            if (!number(optarg, options.block_modulus) || options.block_modulus < 1 ||
                options.block_modulus > kMaxBlockModulus) {
                std::fprintf(stderr, "kro_random: the block count must be 1 to %ld: %s\n",
                             kMaxBlockModulus, optarg);
                std::puts(kUsage);
                return 1;
            }
            break;
        case 'm':
            if (!number(optarg, options.largest_block) ||
                options.largest_block < kLeastLargestBlock ||
                options.largest_block > kMostLargestBlock) {
                std::fprintf(stderr, "kro_random: the largest block must be %ld to %ld bytes: %s\n",
                             kLeastLargestBlock, kMostLargestBlock, optarg);
                std::puts(kUsage);
                return 1;
            }
            break;
        default:
            std::puts(kUsage);
            return 1;
        }
    }
    // Every word is an option or its value: anything else was meant as
    // something kro_random does not do.
    if (filename == nullptr || optind < argc) {
        std::puts(kUsage);
        return 1;
    }

    const std::time_t now = std::time(nullptr);
    ::srandom(static_cast<unsigned>(seeded ? seed : now));
    FILE *out = std::fopen(filename, "w");
    if (out == nullptr) {
        std::perror(filename);
        return 1;
    }
    const kro_random::Plan plan = kro_random::make_plan([] { return ::random(); }, options);
    kro_random::write_script(out, plan, options, std::asctime(std::localtime(&now)));
    if (std::fclose(out) != 0) {
        std::perror(filename);
        return 1;
    }
    return 0;
}
