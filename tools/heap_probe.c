/* A measuring aid preloaded into a daemon under test (LD_PRELOAD): it tells
 * how much of the C heap the process has in use, without a debugger and
 * without a thread that wakes up by itself.
 *
 * ORVF_HEAP_PROBE names a FIFO the script has made. A thread of the probe
 * waits to open it for reading (blocked, it costs nothing); every line
 * written into it is the path of a file that then receives one line:
 *   in_use=BYTES mmapped=BYTES arena=BYTES free=BYTES
 * in_use is the bytes of every allocated block (mallinfo2 uordblks + hblkd),
 * arena the bytes the allocator holds from the system, free what it holds
 * but does not hand out. The constructor removes both variables from the
 * environment, so the programs the daemon runs do not load the probe.
 *
 * Build: cc -shared -fPIC -O2 -o heap_probe.so tools/heap_probe.c -lpthread
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char fifo_path[4096];

static void answer(const char* path) {
    struct mallinfo2 info = mallinfo2();
    FILE* out = fopen(path, "w");
    if (out == NULL) return;
    fprintf(out, "in_use=%zu mmapped=%zu arena=%zu free=%zu\n", info.uordblks + info.hblkhd, info.hblkhd,
            info.arena + info.hblkhd, info.fordblks);
    fclose(out);
}

static void* serve(void* unused) {
    (void)unused;
    for (;;) {
        FILE* in = fopen(fifo_path, "r");
        if (in == NULL) return NULL;
        char line[4096];
        while (fgets(line, sizeof line, in) != NULL) {
            line[strcspn(line, "\n")] = '\0';
            if (line[0] != '\0') answer(line);
        }
        fclose(in);
    }
    return NULL;
}

__attribute__((constructor)) static void start_probe(void) {
    const char* path = getenv("ORVF_HEAP_PROBE");
    if (path == NULL || strlen(path) >= sizeof fifo_path) return;
    strcpy(fifo_path, path);
    unsetenv("ORVF_HEAP_PROBE");
    unsetenv("LD_PRELOAD");
    pthread_t thread;
    if (pthread_create(&thread, NULL, serve, NULL) == 0) pthread_detach(thread);
}
