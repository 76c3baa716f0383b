/* platform/dos32/libc/math.c - the few <math.h> functions the program calls, on the x87. */
#include <math.h>

/* Computes logarithms and square roots with x87 instructions, and rounds down or up by truncating
   to a long long and correcting by one. */
double log2(double x) {
    double result;
    __asm__("fld1\n\tfxch\n\tfyl2x" : "=t"(result) : "0"(x));
    return result;
}

double log(double x) {
    double result;
    __asm__("fldln2\n\tfxch\n\tfyl2x" : "=t"(result) : "0"(x));
    return result;
}

double fabs(double x) { return x < 0 ? -x : x; }

double sqrt(double x) {
    double result;
    __asm__("fsqrt" : "=t"(result) : "0"(x));
    return result;
}

double floor(double x) {
    /* Truncation goes towards zero: -2.5 becomes -2, which is above -2.5, so the result is -3. */
    double t = (double)(long long)x;
    return t > x ? t - 1 : t;
}

double ceil(double x) {
    double t = (double)(long long)x;
    return t < x ? t + 1 : t;
}
