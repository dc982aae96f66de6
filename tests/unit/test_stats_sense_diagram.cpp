// The request-sense diagram drawn from hand-written sense bytes: every cell
// shape of the standard and vendor rows, and only the bytes received.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "stats/sense_diagram.h"

namespace {

std::vector<std::string> diagram(const std::vector<unsigned char> &sense, const char *prod_id) {
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buf, &size);
    kro::stats::draw_sense_diagram(f, sense, prod_id);
    std::fclose(f);
    std::istringstream in(std::string(buf, size));
    std::free(buf);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// 32 bytes of fixed-format sense, additional length 24, and one byte set.
std::vector<unsigned char> sense_with(int at, unsigned char value) {
    std::vector<unsigned char> s(32, 0);
    s[7] = 24;
    s[static_cast<std::size_t>(at)] = value;
    return s;
}

TEST(SenseDiagram, EachCellShowsItsBits) {
    struct Case {
        const char *prod_id;
        int at;
        unsigned char value;
        const char *row;
    };
    // clang-format off
    const Case cases[] = {
        {"DLT7000",     0,  0xF0, "|  1  |                   70                    |"},
        {"DLT7000",     2,  0xE3, "|  1  |  1  |  1  |  0  |              3        |"},
        {"DLT7000",     12, 0x3A, "|                         3a                    |"},
        {"DLT7000",     15, 0xBE, "|  1  |  0  |     3     |  8  |        6        |"},
        {"DLT7000",     31, 0x9C, "|                         9c                    |"},
        {"Mammoth2",    19, 0x5A, "|  0  |  1  |  0  |  1  |  8  |  0  |  2  |  0  |"},
        {"Mammoth2",    21, 0xA5, "|  1  |  0  |  1  |  0  |  0  |  4  |  0  |  1  |"},
        {"ULT3580-TD1", 21, 0xFF, "|                       |  8  |     |     |     |"},
        {"ULT3580-TD1", 22, 0x42, "|                         42                    |"},
        {"T9940B",      24, 0xA5, "|          a            |  0  |  4  |  0  |  1  |"},
        {"T9940B",      25, 0xD6, "|  1  |    2      |  1  |  0  |  4  |  2  |  0  |"},
    };
    // clang-format on
    for (const Case &c : cases) {
        const std::vector<std::string> lines = diagram(sense_with(c.at, c.value), c.prod_id);
        // The title and the ruler come first, one row per byte after them.
        ASSERT_GT(lines.size(), static_cast<std::size_t>(c.at + 2)) << c.prod_id;
        EXPECT_EQ(lines[static_cast<std::size_t>(c.at + 2)], c.row) << c.prod_id << " " << c.at;
    }
}

TEST(SenseDiagram, RowsPerMakeAndOnlyTheBytesReceived) {
    struct Case {
        const char *prod_id;
        std::vector<unsigned char> sense;
        std::size_t rows; // between the ruler and the closing line
    };
    std::vector<unsigned char> long_claim(248, 0);
    long_claim[7] = 0xFF; // claims 262 bytes
    const Case cases[] = {
        {"DLT7000", sense_with(0, 0x70), 32},             // bytes 0-31
        {"T9940B", sense_with(0, 0x70), 26},              // up to byte 25
        {"EXB-8505", sense_with(0, 0x70), 19},            // no vendor layout: bytes 0-18
        {"xEm", sense_with(0, 0x70), 32},                 // both Exabyte marks: drawn once
        {"ULT3580-TD1", {0x70, 0, 0, 0, 0, 0, 0, 10}, 8}, // eight bytes received
        {"DLT7000", long_claim, 248},                     // not past the bytes received
        {nullptr, sense_with(0, 0x70), 19},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> lines = diagram(c.sense, c.prod_id);
        ASSERT_EQ(lines.size(), c.rows + 3) << (c.prod_id ? c.prod_id : "(none)");
        EXPECT_EQ(lines.front(), "Request Sense Data");
        EXPECT_EQ(lines.back(), "|_______________________________________________|");
    }
}

} // namespace
