/* Wraps one 256 x 256, 32-bit PNG into an icon file (the PNG stored as it is).
 * Usage: make_ico IN.png OUT.ico */
#include <stdio.h>
#include <stdlib.h>

static void put16(FILE* f, unsigned v)
{
    fputc(v & 0xFF, f);
    fputc((v >> 8) & 0xFF, f);
}
static void put32(FILE* f, unsigned long v)
{
    put16(f, v & 0xFFFF);
    put16(f, (v >> 16) & 0xFFFF);
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fputs("usage: make_ico IN.png OUT.ico\n", stderr);
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) {
        perror(argv[1]);
        return 1;
    }
    fseek(in, 0, SEEK_END);
    const long size = ftell(in);
    fseek(in, 0, SEEK_SET);
    unsigned char* png = malloc((size_t)size);
    if (png == NULL || fread(png, 1, (size_t)size, in) != (size_t)size) {
        fputs("make_ico: cannot read the picture\n", stderr);
        return 1;
    }
    fclose(in);
    FILE* out = fopen(argv[2], "wb");
    if (out == NULL) {
        perror(argv[2]);
        return 1;
    }
    put16(out, 0);
    put16(out, 1);
    put16(out, 1); /* reserved, icon, one image */
    fputc(0, out);
    fputc(0, out); /* 0 means 256 wide and high */
    fputc(0, out);
    fputc(0, out); /* no palette, reserved */
    put16(out, 1);
    put16(out, 32); /* planes, bits per pixel */
    put32(out, (unsigned long)size);
    put32(out, 6 + 16);
    fwrite(png, 1, (size_t)size, out);
    fclose(out);
    free(png);
    return 0;
}
