/* Two threads at once, each on its own drive (/dev/nst0 and /dev/nst1):
 * every round writes blocks whose lengths and bytes are the thread's own and
 * a file mark, rewinds, reads everything back and compares it, then fails on
 * purpose in the thread's own way (thread 0 reads a block into a buffer too
 * small for it, thread 1 reads past the end of the data) while the other
 * thread carries on. Each thread checks its positions, counters and
 * outcomes itself and keeps its lines; they are printed in thread order
 * once both have ended, so the output does not depend on the interleaving. */
#include "probe.h"

#include <pthread.h>
#include <sched.h>
#include <stdarg.h>

enum { kThreads = 2, kRounds = 6, kBlocks = 40, kLogSize = 8192 };

struct worker {
    int n;
    char log[kLogSize];
    size_t used;
    int faults;
};

static pthread_barrier_t start;

static void say(struct worker *w, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void say(struct worker *w, const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(w->log + w->used, sizeof w->log - w->used, format, ap);
    va_end(ap);
    if (n > 0)
        w->used += (size_t)n < sizeof w->log - w->used ? (size_t)n : sizeof w->log - w->used - 1;
}

/* Notes a fault with the calling thread's outcome. */
static void fault(struct worker *w, int round, const char *what, int result) {
    int code = KRO_SUCCESS;
    const char *message = kro_get_error(&code);
    say(w, "round %d: %s -> %d %s: %s", round, what, result, kro_ascii_error[code], message);
    ++w->faults;
}

static int length_of(int n, int k) { return 512 * (1 + (n * 5 + k) % 16); }

static int at(kro_descriptor d, int file, int block) {
    int f = -1, b = -1;
    return kro_get_position(d, &f, &b) == 0 && f == file && b == block;
}

static void round_on(struct worker *w, kro_descriptor d, int round) {
    static const int serial_base[kThreads] = {1000, 2000};
    const int n = w->n;
    unsigned char *in = (unsigned char *)malloc(8192);
    long bytes = 0;
    int r = kro_rewind(d);
    if (r != 0)
        fault(w, round, "rewind", r);
    for (int k = 0; k < kBlocks; ++k) {
        unsigned char *b = probe_block(length_of(n, k), serial_base[n] + round * 100 + k);
        r = kro_write(d, b, length_of(n, k));
        free(b);
        if (r != length_of(n, k))
            fault(w, round, "write", r);
        bytes += length_of(n, k);
    }
    if ((r = kro_writefm(d)) != 0)
        fault(w, round, "file mark", r);
    if (!at(d, 1, 0))
        fault(w, round, "position after writing", 0);
    if (d->nwrites != kBlocks * (round + 1) ||
        d->writekb * 1024 + d->writelo != bytes * (round + 1))
        fault(w, round, "write counters", d->nwrites);
    if ((r = kro_rewind(d)) != 0)
        fault(w, round, "rewind", r);
    for (int k = 0; k < kBlocks; ++k) {
        unsigned char *want = probe_block(length_of(n, k), serial_base[n] + round * 100 + k);
        r = kro_read(d, in, 8192);
        if (r != length_of(n, k) || memcmp(in, want, (size_t)r) != 0)
            fault(w, round, "read back", r);
        free(want);
    }
    if ((r = kro_read(d, in, 8192)) != 0 || !at(d, 1, 0))
        fault(w, round, "file mark read back", r);

    /* The failure of this thread's own, and its outcome read after a pause
     * in which the other thread keeps working. */
    int expected, marks = 0;
    if (n == 0) {
        /* The second block (1024 bytes) into 512: the rig's drive takes no
         * transfer under 512 bytes, so the buffer is not smaller. */
        kro_rewind(d);
        kro_read(d, in, 8192);
        r = kro_read(d, in, 512);
        expected = KRO_ENOMEM;
    } else {
        /* Past the end of the data, after the file marks the rewind
         * added. */
        while ((r = kro_read(d, in, 8192)) == 0 && marks < 4)
            ++marks;
        expected = KRO_EBLANK;
    }
    sched_yield();
    int code = KRO_SUCCESS;
    const char *message = kro_get_error(&code);
    char node[16];
    snprintf(node, sizeof node, "/dev/nst%d", n);
    if (r != -1 || code != expected || strstr(message, node) == NULL)
        fault(w, round, "the failure on purpose", r);
    if (round == 0)
        say(w, "failure on purpose -> %d %s, about %s, after %d more file marks\n", r,
            kro_ascii_error[code],
            strstr(message, node) != NULL ? "its own drive" : "another drive", marks);
    free(in);
}

static void *work(void *arg) {
    struct worker *w = (struct worker *)arg;
    char node[16];
    snprintf(node, sizeof node, "/dev/nst%d", w->n);
    kro_descriptor d = probe_open(node, 0);
    pthread_barrier_wait(&start);
    for (int round = 0; round < kRounds; ++round)
        round_on(w, d, round);
    int r = kro_close(d);
    say(w, "%d rounds of %d blocks, %d faults, close -> %d\n", kRounds, kBlocks, w->faults, r);
    return NULL;
}

int main(void) {
    static struct worker workers[kThreads];
    pthread_t threads[kThreads];
    pthread_barrier_init(&start, NULL, kThreads);
    for (int i = 0; i < kThreads; ++i) {
        workers[i].n = i;
        pthread_create(&threads[i], NULL, work, &workers[i]);
    }
    for (int i = 0; i < kThreads; ++i)
        pthread_join(threads[i], NULL);
    for (int i = 0; i < kThreads; ++i)
        printf("== thread %d on /dev/nst%d\n%s", i, i, workers[i].log);
    return 0;
}
