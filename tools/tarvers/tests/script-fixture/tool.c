/* Stands in for the reference host in the tests of the scripts.
 *   show FILE     prints FILE's first line, read from the current folder
 *   convert IN OUT copies IN to OUT
 *   check, skip, fail: a test that passes, is skipped (77) or fails */
#include <stdio.h>
#include <string.h>

#ifdef FIXTURE_BROKEN
int broken = undeclared_on_purpose;
#endif

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "show") == 0) {
        char line[256] = "";
        FILE* in = fopen(argv[2], "r");
        if (in == NULL || fgets(line, sizeof line, in) == NULL) {
            fprintf(stderr, "cannot read %s\n", argv[2]);
            return 1;
        }
        printf("show %s: %s", argv[2], line);
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "convert") == 0) {
        FILE* in = fopen(argv[2], "rb");
        FILE* out = fopen(argv[3], "wb");
        if (in == NULL || out == NULL) {
            fprintf(stderr, "cannot convert %s to %s\n", argv[2], argv[3]);
            return 1;
        }
        int c;
        while ((c = fgetc(in)) != EOF) fputc(c, out);
        fclose(in);
        return fclose(out) == 0 ? 0 : 1;
    }
    if (argc == 2 && strcmp(argv[1], "check") == 0) return 0;
    if (argc == 2 && strcmp(argv[1], "skip") == 0) return 77;
    if (argc == 2 && strcmp(argv[1], "fail") == 0) {
        printf("first line of the failure\nsecond line\nlast line of the failure\n");
        return 1;
    }
    fprintf(stderr, "usage: tarvers show FILE | convert IN OUT | check | skip | fail\n");
    return 2;
}
