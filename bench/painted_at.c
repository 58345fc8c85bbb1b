/* Watches a region of an X11 window and prints the wall-clock time (nanoseconds since the epoch)
 * at which it first shows more than MIN_COLOURS colours: a picture painted there. Polls every
 * millisecond or so, which timing from screenshots (a few hundred ms each) cannot.
 * Usage: painted_at WINDOW_ID X Y WIDTH HEIGHT MIN_COLOURS TIMEOUT_MS
 * Exit code 0 when painted, 1 at the time-out or without a display. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int by_value(const void* a, const void* b)
{
    const unsigned long x = *(const unsigned long*)a, y = *(const unsigned long*)b;
    return (x > y) - (x < y);
}

/* The region's distinct colours, or -1 when it cannot be read (the window is not mapped yet). */
static int colours(Display* display, Window window, int x, int y, int width, int height,
                   unsigned long* pixels)
{
    XImage* image = XGetImage(display, window, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (image == NULL) {
        return -1;
    }
    int n = 0;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            pixels[n++] = XGetPixel(image, column, row);
        }
    }
    XDestroyImage(image);
    qsort(pixels, (size_t)n, sizeof *pixels, by_value);
    int distinct = n > 0;
    for (int i = 1; i < n; ++i) {
        distinct += pixels[i] != pixels[i - 1];
    }
    return distinct;
}

static int ignore_errors(Display* display, XErrorEvent* error)
{
    (void)display;
    (void)error;
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 8) {
        fputs("usage: painted_at WINDOW_ID X Y WIDTH HEIGHT MIN_COLOURS TIMEOUT_MS\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fputs("painted_at: no display\n", stderr);
        return 1;
    }
    XSetErrorHandler(ignore_errors); /* a window being resized or remapped answers BadMatch */
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    const int x = atoi(argv[2]), y = atoi(argv[3]), width = atoi(argv[4]), height = atoi(argv[5]);
    const int wanted = atoi(argv[6]);
    const long long deadline = now_ns() + atoll(argv[7]) * 1000000LL;
    unsigned long* pixels = malloc(sizeof *pixels * (size_t)width * (size_t)height);
    if (pixels == NULL || width <= 0 || height <= 0) {
        return 2;
    }
    const struct timespec pause = {0, 1000000};
    while (now_ns() < deadline) {
        if (colours(display, window, x, y, width, height, pixels) > wanted) {
            printf("%lld\n", now_ns());
            return 0;
        }
        nanosleep(&pause, NULL);
    }
    fputs("painted_at: not painted in time\n", stderr);
    return 1;
}
