// Command dispatch: splitting a command into words and selecting the
// command table row by the (possibly abbreviated) command word.
#include "interp.h"

#include <cctype>
#include <cstring>

namespace {

// The word vector, reused by every command.
char *g_words[KRO_T_MAX_WORDS + 1];

constexpr int SPLIT_UNTERMINATED_QUOTE = -1;
constexpr int SPLIT_TOO_MANY_WORDS = -2;

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

} // namespace

int kro_t_split(char *cmd, int *argc, char ***argv) {
    int n = 0;
    char *p = cmd;
    for (;;) {
        while (*p != '\0' && is_blank(*p))
            ++p;
        if (*p == '\0')
            break;
        if (n == KRO_T_MAX_WORDS)
            return SPLIT_TOO_MANY_WORDS;
        if (*p == '"') {
            char *start = p + 1;
            char *close = std::strchr(start, '"');
            if (close == nullptr)
                return SPLIT_UNTERMINATED_QUOTE;
            *close = '\0';
            g_words[n++] = start;
            p = close + 1;
        } else {
            g_words[n++] = p;
            while (*p != '\0' && !is_blank(*p))
                ++p;
            if (*p != '\0')
                *p++ = '\0';
        }
    }
    g_words[n] = nullptr;
    *argc = n;
    *argv = g_words;
    return 0;
}

int kro_t_cmdproc(char *cmdbuf, const kro_t_cmd_table_t *cmdlist) {
    if (std::strcmp(cmdbuf, "exit") == 0 || std::strcmp(cmdbuf, "quit") == 0 ||
        std::strcmp(cmdbuf, "logout") == 0)
        return -1;
    if (cmdbuf[0] == '#')
        return 0;

    int argc = 0;
    char **argv = nullptr;
    int split = kro_t_split(cmdbuf, &argc, &argv);
    if (split == SPLIT_TOO_MANY_WORDS) {
        std::fprintf(stderr, "command has more than %d words \n", KRO_T_MAX_WORDS);
        kro_t_note_unexpected();
        return 1;
    }
    if (split != 0) {
        std::fputs("could not split line \n", stderr);
        kro_t_note_unexpected();
        return 1;
    }
    if (argc == 0)
        return 0;

    const char *word = argv[0];
    size_t len = std::strlen(word);
    const kro_t_cmd_table_t *found = nullptr;
    for (const kro_t_cmd_table_t *row = cmdlist; row->cmdname != nullptr; ++row) {
        if (std::strncmp(row->cmdname, word, len) != 0)
            continue;
        if (found != nullptr) {
            std::fprintf(stderr, "command %s is not unique \n", word);
            kro_t_note_unexpected();
            return 1;
        }
        found = row;
        if (std::strcmp(row->cmdname, word) == 0)
            break;
    }
    if (found == nullptr) {
        std::fprintf(stderr, "command %s not found \n", word);
        kro_t_note_unexpected();
        return 1;
    }
    // Only the exit words end the loop: a handler whose result happens to
    // be -1 (an operation's failure passed on) must not stop the script.
    // Handlers return 0 for an outcome as expected and anything else for a
    // command that failed, could not be parsed or could not run.
    const int result = found->func(argc, argv);
    if (result != 0)
        kro_t_note_unexpected();
    return result == -1 ? 1 : result;
}
