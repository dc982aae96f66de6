// kro_test's front end: the command loop, the in-line editor used when
// standard input is a terminal, the terminal modes and the signal handlers.
//
// Terminal modes: at every line start the settings of standard output are
// saved and the edit mode (no canonical input, no echo, no CR/NL mapping,
// one character per read) is entered; the end of a line, the end of input,
// interrupt-exit, suspend, terminate and normal exit restore the saved
// settings; continue re-enters edit mode.
#include "interp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <termios.h>
#include <unistd.h>

int kro_t_istty = 0;
char *kro_t_basename = nullptr;
int kro_t_debug = 0;

namespace {

constexpr char BEL = 0x07;
constexpr char BS = 0x08;
constexpr int ESC = 0x1b;
constexpr int DEL = 0x7f;
constexpr int CTRL_B = 0x02;
constexpr int CTRL_E = 0x05;
constexpr int CTRL_F = 0x06;
constexpr int CTRL_H = 0x08;
constexpr int CTRL_R = 0x12;
constexpr int CTRL_U = 0x15;

// The last index that may hold text; beyond it the line is full.
constexpr int LAST_TEXT_INDEX = KRO_T_LINE_SIZE - 2;

const char CONTINUATION_PROMPT[] = "=> ";

// The loop's state: whether the next line starts a command, continues one,
// or continues one that is being thrown away. A line ending in a backslash
// moves to Continuing (Discarding when the command is refused); a complete
// command, an over-long command and an interrupt move back to NewCommand.
enum class LineState { NewCommand, Continuing, Discarding };

// States of an escape sequence being typed.
enum EscMode : int {
    ESC_NONE = 0,    // no sequence under way
    ESC_SEEN = 1,    // after ESC
    ESC_BRACKET = 2, // after ESC [
    ESC_FINAL = 3,   // transient: the final character has arrived
};

// Line-edit state; one instance, reset at every line start.
struct kro_cmd_edithndl_t {
    int nextchar;
    int lndx;
    int cndx;
    kro_cmd_t line;
    int firstcol;
    int escmode;
    int dropped;      // printable characters refused because the line was full
    int last_dropped; // the last of them
};

termios g_ed_savearg;
volatile sig_atomic_t g_ed_saved = 0; // g_ed_savearg holds real settings
volatile sig_atomic_t g_sigint_flag = 0;
volatile sig_atomic_t g_sigint_flag_max = 2;
int g_exit_flag = 0;
pid_t g_exit_pid = 0;
struct sigaction g_sigint_old;
struct sigaction g_sigtstp_old;
struct sigaction g_sigcont_old;
struct sigaction g_sigterm_old;

void write_out(const char *s, size_t n) {
    // Used from signal handlers as well, so no stdio.
    while (n > 0) {
        ssize_t w = ::write(STDOUT_FILENO, s, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        s += w;
        n -= static_cast<size_t>(w);
    }
}

void write_out(const char *s) { write_out(s, std::strlen(s)); }

void make_edit_mode(termios *t) {
    t->c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    t->c_iflag &= ~static_cast<tcflag_t>(INLCR | ICRNL);
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
}

void install(int sig, void (*handler)(int), struct sigaction *old) {
    struct sigaction act {};
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0; // interrupted reads are not restarted
    sigaction(sig, &act, old);
}

void set_default(int sig) {
    struct sigaction act {};
    act.sa_handler = SIG_DFL;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;
    sigaction(sig, &act, nullptr);
}

void kro_t_cmdtstp(int);

void kro_t_cmdcont(int) {
    int saved = errno;
    install(SIGTSTP, kro_t_cmdtstp, &g_sigtstp_old);
    termios work;
    if (tcgetattr(STDOUT_FILENO, &work) == 0) {
        make_edit_mode(&work);
        tcsetattr(STDOUT_FILENO, TCSANOW, &work);
    }
    sigaction(SIGCONT, &g_sigcont_old, nullptr);
    raise(SIGCONT);
    errno = saved;
}

void kro_t_cmdtstp(int) {
    int saved = errno;
    kro_t_cmdreset();
    install(SIGCONT, kro_t_cmdcont, &g_sigcont_old);
    sigaction(SIGTSTP, &g_sigtstp_old, nullptr);
    raise(SIGTSTP);
    errno = saved;
}

void kro_t_cmdint(int) {
    int saved = errno;
    g_sigint_flag = g_sigint_flag + 1;
    write_out("\a\n-- INTERRUPT --\n");
    if (g_sigint_flag + 1 == g_sigint_flag_max)
        write_out("-- Hit ^C again to exit program --\n");
    if (g_sigint_flag < g_sigint_flag_max) {
        errno = saved;
        return;
    }
    kro_t_cmdreset();
    if (g_sigint_old.sa_handler != SIG_DFL && g_sigint_old.sa_handler != SIG_IGN &&
        g_sigint_flag == g_sigint_flag_max)
        g_sigint_old.sa_handler(0);
    set_default(SIGINT);
    raise(SIGINT);
    errno = saved;
}

void kro_t_cmdterm(int) {
    kro_t_cmdreset();
    sigaction(SIGTERM, &g_sigterm_old, nullptr);
    raise(SIGTERM);
}

void kro_t_exithandler() {
    if (getpid() == g_exit_pid)
        kro_t_cmdreset();
}

void install_once(int sig, void (*handler)(int), struct sigaction *old) {
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    if (current.sa_handler != handler)
        install(sig, handler, old);
}

void kro_t_linestart(kro_cmd_edithndl_t *a_hl, const char *a_prompt) {
    if (!g_exit_flag) {
        g_exit_flag = 1;
        g_exit_pid = getpid();
        std::atexit(kro_t_exithandler);
    }
    // The prompt is cut so that at least one text character always fits.
    std::snprintf(a_hl->line, KRO_T_LINE_SIZE - 2, "\r%s", a_prompt);
    a_hl->firstcol = static_cast<int>(std::strlen(a_hl->line));

    termios edit;
    g_ed_saved = 0;
    if (tcgetattr(STDOUT_FILENO, &g_ed_savearg) == 0) {
        g_ed_saved = 1;
        edit = g_ed_savearg;
        make_edit_mode(&edit);
        tcsetattr(STDOUT_FILENO, TCSANOW, &edit);
    }

    g_sigint_flag = 0;
    a_hl->escmode = ESC_NONE;
    a_hl->lndx = a_hl->cndx = a_hl->firstcol;
    a_hl->line[a_hl->lndx] = '\0';
    a_hl->nextchar = 0;
    a_hl->dropped = 0;
    a_hl->last_dropped = 0;
    if (kro_t_istty) {
        std::fputs(a_hl->line, stdout);
        std::fflush(stdout);
    }
}

int kro_t_getchar(kro_cmd_edithndl_t *a_hl) {
    errno = 0;
    int c = std::getchar();
    if (c == EOF && errno == EINTR) {
        std::clearerr(stdin);
        c = std::getchar();
    }
    if (c == EOF)
        std::clearerr(stdin);
    a_hl->nextchar = c;
    return c;
}

// Display helpers of the editor.
void redraw(const kro_cmd_edithndl_t *hl) {
    std::fputs(hl->line, stdout);
    for (int i = hl->cndx; i < hl->lndx; ++i)
        std::fputc(BS, stdout);
}

void blank(const kro_cmd_edithndl_t *hl) {
    std::fputc('\r', stdout);
    for (int i = 0; i < hl->lndx; ++i)
        std::fputc(' ', stdout);
}

// Editing keys; only reached with a terminal on standard input.
void edit_key(kro_cmd_edithndl_t *hl, int c, int esc_final) {
    switch (c) {
    case CTRL_H:
        hl->cndx = hl->firstcol;
        redraw(hl);
        break;
    case CTRL_E:
        hl->cndx = hl->lndx;
        std::fputs(hl->line, stdout);
        break;
    case CTRL_F: {
        bool space_seen = false;
        for (int i = hl->cndx; i <= hl->lndx; ++i) {
            if (hl->line[i] == ' ') {
                space_seen = true;
            } else if (space_seen) {
                hl->cndx = i;
                redraw(hl);
                break;
            }
        }
        break;
    }
    case CTRL_B: {
        bool char_seen = false;
        for (int i = hl->cndx - 1; i >= hl->firstcol; --i) {
            if (hl->line[i] != ' ') {
                if (i == hl->firstcol) {
                    hl->cndx = hl->firstcol;
                    redraw(hl);
                    break;
                }
                char_seen = true;
            } else if (char_seen) {
                hl->cndx = i + 1;
                redraw(hl);
                break;
            }
        }
        break;
    }
    case CTRL_U:
        blank(hl);
        if (hl->cndx < hl->lndx) {
            int rest = hl->lndx - hl->cndx;
            std::memmove(hl->line + hl->firstcol, hl->line + hl->cndx, static_cast<size_t>(rest));
            hl->lndx = hl->firstcol + rest;
        } else {
            hl->lndx = hl->firstcol;
        }
        hl->line[hl->lndx] = '\0';
        hl->cndx = hl->firstcol;
        redraw(hl);
        break;
    case CTRL_R:
        blank(hl);
        redraw(hl);
        break;
    case DEL:
        if (hl->cndx > hl->firstcol) {
            std::memmove(hl->line + hl->cndx - 1, hl->line + hl->cndx,
                         static_cast<size_t>(hl->lndx - hl->cndx + 1));
            --hl->cndx;
            --hl->lndx;
            blank(hl);
            redraw(hl);
        }
        break;
    case ESC:
        if (esc_final == 'C') {
            if (hl->cndx < hl->lndx) {
                ++hl->cndx;
                std::fputs("\x1b[C", stdout);
            }
        } else if (esc_final == 'D') {
            if (hl->cndx > hl->firstcol) {
                --hl->cndx;
                std::fputc(BS, stdout);
            }
        } else {
            std::fputc(BEL, stdout);
        }
        break;
    default:
        break;
    }
}

bool is_editing_key(int c) {
    return c == CTRL_H || c == CTRL_E || c == CTRL_F || c == CTRL_B || c == CTRL_U || c == CTRL_R ||
           c == DEL || c == ESC;
}

int kro_t_procchar(kro_cmd_edithndl_t *a_hl, char *a_line) {
    int c = a_hl->nextchar;
    int esc_final = 0;

    if (kro_t_istty) {
        if (a_hl->escmode != ESC_NONE) {
            ++a_hl->escmode;
            if (a_hl->escmode == ESC_BRACKET) {
                if (c != '[') {
                    std::fputc(BEL, stdout);
                    a_hl->escmode = ESC_NONE;
                    std::fflush(stdout);
                }
                return 0;
            }
            // ESC_FINAL: the sequence is complete; handle it as one key.
            esc_final = c;
            a_hl->escmode = ESC_NONE;
            c = ESC;
        } else if (c == ESC) {
            a_hl->escmode = ESC_SEEN;
            return 0;
        }
    }

    if (c == '\n' || c == '\r') {
        if (kro_t_istty) {
            std::fputs(a_hl->line, stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
        kro_t_cmdreset();
        std::strcpy(a_line, a_hl->line + a_hl->firstcol);
        return 1;
    }

    if (c == EOF || c == '\0') {
        kro_t_cmdreset();
        return -1;
    }

    if (kro_t_istty && is_editing_key(c)) {
        edit_key(a_hl, c, esc_final);
        std::fflush(stdout);
        return 0;
    }

    if (c < 0x20 || c > 0x7e)
        return 0;

    if (a_hl->lndx > LAST_TEXT_INDEX) {
        ++a_hl->dropped;
        a_hl->last_dropped = c;
        if (kro_t_istty) {
            std::fputc(BEL, stdout);
            std::fflush(stdout);
        } else {
            std::fputs("line is full! \n", stderr);
        }
        return 0;
    }

    if (a_hl->cndx < a_hl->lndx) {
        std::memmove(a_hl->line + a_hl->cndx + 1, a_hl->line + a_hl->cndx,
                     static_cast<size_t>(a_hl->lndx - a_hl->cndx));
        a_hl->line[a_hl->cndx] = static_cast<char>(c);
        ++a_hl->cndx;
        ++a_hl->lndx;
        a_hl->line[a_hl->lndx] = '\0';
        if (kro_t_istty)
            redraw(a_hl);
    } else {
        a_hl->line[a_hl->cndx] = static_cast<char>(c);
        ++a_hl->cndx;
        ++a_hl->lndx;
        a_hl->line[a_hl->lndx] = '\0';
        if (kro_t_istty)
            std::fputc(c, stdout);
    }
    if (kro_t_istty)
        std::fflush(stdout);
    return 0;
}

} // namespace

void kro_t_cmdreset() {
    if (g_ed_saved)
        tcsetattr(STDOUT_FILENO, TCSANOW, &g_ed_savearg);
}

void kro_t_interrupt_dec(int a_cnt) {
    g_sigint_flag = 0;
    g_sigint_flag_max = a_cnt < 1 ? 1 : a_cnt;
    g_ed_saved = 0;
    std::memset(&g_ed_savearg, 0, sizeof g_ed_savearg);
    install_once(SIGINT, kro_t_cmdint, &g_sigint_old);
    install_once(SIGTSTP, kro_t_cmdtstp, &g_sigtstp_old);
    install_once(SIGTERM, kro_t_cmdterm, &g_sigterm_old);
}

int kro_t_interrupt_chk() { return g_sigint_flag > 0 ? 1 : 0; }

int kro_t_commandloop(const char *prompt, const kro_t_cmd_table_t *cmdlist) {
    // The command accumulated over continuation lines; one byte more than
    // the limit so that an over-long command is detected, never stored.
    char cmdbuf[KRO_T_CMD_MAX + 1] = "";
    kro_cmd_t line = "";
    LineState state = LineState::NewCommand;
    int lineno = 0;
    kro_cmd_edithndl_t hl{};

    kro_t_interrupt_dec(2);
    kro_t_istty = isatty(STDIN_FILENO) ? 1 : 0;

    for (;;) {
        if (kro_t_interrupt_chk()) {
            cmdbuf[0] = '\0';
            line[0] = '\0';
            state = LineState::NewCommand;
        }
        std::clearerr(stdin);
        std::clearerr(stdout);

        kro_t_linestart(&hl, state == LineState::NewCommand ? prompt : CONTINUATION_PROMPT);
        ++lineno;

        int done;
        do {
            kro_t_getchar(&hl);
            done = kro_t_procchar(&hl, line);
        } while (done == 0);
        if (done < 0)
            return 0;

        // Script input cannot be edited: a line that did not fit lost its
        // end, and running the rest could invert what it asked (a -status
        // past the edge). The whole command is refused and counted. On a
        // terminal the bell refused the character and the line shown is
        // the line that runs.
        if (!kro_t_istty && hl.dropped > 0) {
            std::fprintf(stderr, "kro_test: line %d is longer than %d characters and was not run\n",
                         lineno, LAST_TEXT_INDEX + 1 - hl.firstcol);
            kro_t_count_error();
            cmdbuf[0] = '\0';
            line[0] = '\0';
            state = hl.last_dropped == '\\' ? LineState::Discarding : LineState::NewCommand;
            continue;
        }
        if (state == LineState::Discarding) {
            // The rest of a refused command: dropped up to its last line.
            size_t n = std::strlen(line);
            if (n == 0 || line[n - 1] != '\\')
                state = LineState::NewCommand;
            line[0] = '\0';
            continue;
        }

        size_t cmdlen = std::strlen(cmdbuf);
        size_t linelen = std::strlen(line);
        if (cmdlen + linelen > KRO_T_CMD_MAX) {
            std::fprintf(stderr, "kro_test: Command is too long: %d characters\n",
                         static_cast<int>(cmdlen + linelen));
            cmdbuf[0] = '\0';
            line[0] = '\0';
            state = LineState::NewCommand;
            continue;
        }

        std::memcpy(cmdbuf + cmdlen, line, linelen + 1);
        if (linelen > 0 && line[linelen - 1] == '\\') {
            cmdbuf[cmdlen + linelen - 1] = '\0';
            state = LineState::Continuing;
            line[0] = '\0';
            continue;
        }

        if (kro_t_debug > 0)
            std::fprintf(stderr, "command %d is: %s\n", lineno, cmdbuf);
        std::fflush(stdout);
        int r = kro_t_cmdproc(cmdbuf, cmdlist);
        std::fflush(stdout);
        std::fflush(stderr);
        if (r == -1)
            return 0;
        cmdbuf[0] = '\0';
        state = LineState::NewCommand;
        line[0] = '\0';
    }
}
