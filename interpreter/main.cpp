// kro_test: runs library operations as commands read from standard input.
#include "interp.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

int main(int argc, char **argv) {
    int opt;
    while ((opt = getopt(argc, argv, "f:")) != -1) {
        switch (opt) {
        case 'f':
            std::free(kro_t_basename);
            kro_t_basename = strdup(optarg);
            break;
        default:
            std::puts("Usage: kro_test -f <basename>");
            return 1;
        }
    }
    kro_t_commandloop("kro_test> ", kro_t_cmd_table);
    return 0;
}
