/* platform/dos32/libc/stdio.c - the standard streams over DOS handles 0, 1 and 2, and files
   opened by name. Output is not buffered: each call is one DOS write, so nothing waits in a
   buffer when a child program runs or the program stops. Input of a file is read through
   its handle as asked. */
#include "dosx.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Maps the stdio calls onto DOS handles, with a FILE holding little more than the handle and two
   sticky flags. Formatted, character and string output meets in writeAll, while fwrite calls
   __dosx_write itself so that it can report partial items; character and line input goes through
   fread. The error flag stays set until clearerr, and the end-of-file flag until clearerr or a
   successful fseek. Calls that take a file name place it in the shared transfer buffer just before
   the interrupt. */
enum { STREAM_ERROR = 1, STREAM_EOF = 2 };

static FILE standardIn = {._fileno = 0};
static FILE standardOut = {._fileno = 1};
static FILE standardError = {._fileno = 2};
FILE* stdin = &standardIn;
FILE* stdout = &standardOut;
FILE* stderr = &standardError;

static int writeAll(FILE* stream, const void* data, size_t count) {
    /* Needed because __dosx_write issues a DOS call even for 0 bytes, which would cut the file at
       its current position; printing an empty string must not do that. */
    if (!count) return 0;
    long n = __dosx_write(stream->_fileno, data, count);
    if (n < 0 || (size_t)n < count) {
        /* A partial write returns a count without setting errno, so the reason is supplied here. */
        if (n >= 0) errno = ENOSPC;
        stream->_flags |= STREAM_ERROR;
        return -1;
    }
    return 0;
}

int vfprintf(FILE* stream, const char* format, va_list args) {
    char local[512];
    va_list again;
    /* The first vsnprintf uses up args, so the second pass for long text needs its own copy. */
    va_copy(again, args);
    int n = vsnprintf(local, sizeof local, format, args);
    if (n < 0) {
        va_end(again);
        return n;
    }
    char* text = local;
    /* n leaves out the terminator: 511 characters still fit in local, 512 need the heap. */
    if ((size_t)n >= sizeof local) {
        text = (char*)malloc((size_t)n + 1);
        if (!text) {
            va_end(again);
            errno = ENOMEM;
            return -1;
        }
        vsnprintf(text, (size_t)n + 1, format, again);
    }
    va_end(again);
    int result = writeAll(stream, text, (size_t)n) ? -1 : n;
    if (text != local) free(text);
    return result;
}

int fprintf(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vfprintf(stream, format, args);
    va_end(args);
    return n;
}

int vprintf(const char* format, va_list args) { return vfprintf(stdout, format, args); }

int printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vfprintf(stdout, format, args);
    va_end(args);
    return n;
}

int fputc(int c, FILE* stream) {
    unsigned char byte = (unsigned char)c;
    /* The value returned is the unsigned byte, so writing 0xFF gives 255 and can't be mistaken for
       EOF. */
    return writeAll(stream, &byte, 1) ? EOF : byte;
}

int putc(int c, FILE* stream) { return fputc(c, stream); }
int putchar(int c) { return fputc(c, stdout); }

int fputs(const char* text, FILE* stream) { return writeAll(stream, text, strlen(text)) ? EOF : 0; }

int puts(const char* text) {
    if (fputs(text, stdout) == EOF) return EOF;
    return fputc('\n', stdout) == EOF ? EOF : 0;
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    if (!size || !count) return 0;
    long n = __dosx_write(stream->_fileno, data, size * count);
    if (n < 0 || (size_t)n < size * count) {
        stream->_flags |= STREAM_ERROR;
        /* Only whole items count: 10 bytes written with a size of 4 give 2. */
        return n < 0 ? 0 : (size_t)n / size;
    }
    return count;
}

size_t fread(void* data, size_t size, size_t count, FILE* stream) {
    /* Also keeps a size of 0 away from the division at the end. */
    if (!size || !count) return 0;
    long n = __dosx_read(stream->_fileno, data, size * count);
    if (n < 0) {
        stream->_flags |= STREAM_ERROR;
        return 0;
    }
    if ((size_t)n < size * count) stream->_flags |= STREAM_EOF;
    return (size_t)n / size;
}

int fgetc(FILE* stream) {
    unsigned char byte;
    return fread(&byte, 1, 1, stream) == 1 ? byte : EOF;
}

int getc(FILE* stream) { return fgetc(stream); }
int getchar(void) { return fgetc(stdin); }

char* fgets(char* line, int size, FILE* stream) {
    int n = 0;
    /* One place is kept for the terminator, so a size of 8 reads at most 7 characters. A newline
       ends the line and is stored with it. */
    while (n + 1 < size) {
        int c = fgetc(stream);
        if (c == EOF) break;
        line[n++] = (char)c;
        if (c == '\n') break;
    }
    if (n == 0) return 0;
    line[n] = '\0';
    return line;
}

int fflush(FILE* stream) {
    (void)stream;
    return 0;
}

int setvbuf(FILE* stream, char* buffer, int mode, size_t size) {
    (void)stream, (void)buffer, (void)mode, (void)size;
    return 0;
}

void setbuf(FILE* stream, char* buffer) { (void)stream, (void)buffer; }

int fileno(FILE* stream) { return stream->_fileno; }
int ferror(FILE* stream) { return stream->_flags & STREAM_ERROR; }
int feof(FILE* stream) { return stream->_flags & STREAM_EOF; }
void clearerr(FILE* stream) { stream->_flags &= ~(STREAM_ERROR | STREAM_EOF); }

/* Files by name: "r" opens for reading, "w" creates or truncates, "a" appends; "b" and "t"
   change nothing (no translation). */
FILE* fopen(const char* name, const char* mode) {
    size_t length = strlen(name);
    /* The name and its terminator must fit in the transfer buffer in one piece. */
    if (length + 1 > transferSize()) {
        errno = ENAMETOOLONG;
        return 0;
    }
    copyToLow((uint32_t)transferSegment() << 4, name, (uint32_t)length + 1);
    struct DosRegisters r;
    memset(&r, 0, sizeof r);
    int writing = mode[0] == 'w' || mode[0] == 'a';
    int plus = strchr(mode, '+') != 0;
    if (mode[0] == 'w') {
        r.eax = 0x3C00;                 /* create or truncate */
        r.ecx = 0;
    } else {
        /* "a" opens for reading and writing just as "r+" does; plain "r" opens read-only. */
        r.eax = writing || plus ? 0x3D02 : 0x3D00;
    }
    r.ds = transferSegment();
    r.edx = 0;
    if (__dosx_int21(&r)) {
        /* DOS error 2 means the file does not exist, and only then does "a" create it; a missing
           directory or denied access is still reported as a failure. */
        if (mode[0] == 'a' && (r.eax & 0xFFFF) == 2) {
            /* The failed call left its results in the block, so it is cleared before reuse. The
               name is still in the transfer buffer and needs no second copy. */
            memset(&r, 0, sizeof r);
            r.eax = 0x3C00;
            r.ds = transferSegment();
            if (__dosx_int21(&r)) {
                errno = __dosx_errno_of(r.eax & 0xFFFF);
                return 0;
            }
        } else {
            errno = __dosx_errno_of(r.eax & 0xFFFF);
            return 0;
        }
    }
    FILE* stream = (FILE*)calloc(1, sizeof(FILE));
    if (!stream) return 0;
    stream->_fileno = (int)(r.eax & 0xFFFF);
    /* The position is moved to the end once, at opening; later writes continue from wherever it
       then stands. */
    if (mode[0] == 'a') fseek(stream, 0, SEEK_END);
    return stream;
}

int fclose(FILE* stream) {
    struct DosRegisters r;
    memset(&r, 0, sizeof r);
    r.eax = 0x3E00;
    r.ebx = (uint32_t)stream->_fileno;
    int failed = __dosx_int21(&r);
    /* The three standard streams are static objects, not heap blocks, and must never reach free.
       Other streams are released even if DOS refuses the close, so the pointer is dead after
       either result. */
    if (stream != stdin && stream != stdout && stream != stderr) free(stream);
    if (failed) {
        errno = EBADF;
        return EOF;
    }
    return 0;
}

int fseek(FILE* stream, long offset, int origin) {
    struct DosRegisters r;
    memset(&r, 0, sizeof r);
    r.eax = 0x4200 | (origin == SEEK_CUR ? 1 : origin == SEEK_END ? 2 : 0);
    r.ebx = (uint32_t)stream->_fileno;
    /* DOS takes the offset as two 16-bit halves in CX:DX: 0x12345 becomes 1 and 0x2345, and -1
       becomes 0xFFFF twice. */
    r.ecx = ((uint32_t)offset >> 16) & 0xFFFF;
    r.edx = (uint32_t)offset & 0xFFFF;
    if (__dosx_int21(&r)) {
        errno = EINVAL;
        return -1;
    }
    stream->_flags &= ~STREAM_EOF;
    return 0;
}

long ftell(FILE* stream) {
    struct DosRegisters r;
    memset(&r, 0, sizeof r);
    /* A move by 0 from the current position changes nothing but returns the position in DX:AX. */
    r.eax = 0x4201;
    r.ebx = (uint32_t)stream->_fileno;
    if (__dosx_int21(&r)) {
        errno = EBADF;
        return -1;
    }
    return (long)(((r.edx & 0xFFFF) << 16) | (r.eax & 0xFFFF));
}

int remove(const char* name) {
    size_t length = strlen(name);
    if (length + 1 > transferSize()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    copyToLow((uint32_t)transferSegment() << 4, name, (uint32_t)length + 1);
    struct DosRegisters r;
    memset(&r, 0, sizeof r);
    r.eax = 0x4100;
    r.ds = transferSegment();
    if (__dosx_int21(&r)) {
        errno = __dosx_errno_of(r.eax & 0xFFFF);
        return -1;
    }
    return 0;
}

void perror(const char* text) {
    /* strerror(errno) is evaluated before fprintf writes, so a failing write can't change the
       error being reported. */
    if (text && *text) fprintf(stderr, "%s: %s\n", text, strerror(errno));
    else fprintf(stderr, "%s\n", strerror(errno));
}
