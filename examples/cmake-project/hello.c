/* A console program for the example: says hello. */
#include <stdio.h>

int main(void) {
    puts("Hello from MyProject 1.2.0");
    return 0;
}
