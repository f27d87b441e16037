/*
 * Prints one fixed line to standard output and returns success.
 */
#include <stdio.h>

int main(void) {
    puts("Hello from the sample archive.");
    return 0;
}
