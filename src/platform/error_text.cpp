// The kernel's error numbers and their texts, as Linux programs show them
// untranslated. A number without a text of its own shows as "Unknown error
// N".
#include "platform.h"

namespace platform {
namespace {
// Indexed by the error number; nullptr where the number has no text.
const char *const error_texts[] = {
    "Success",                                           // 0
    "Operation not permitted",                           // 1
    "No such file or directory",                         // 2
    "No such process",                                   // 3
    "Interrupted system call",                           // 4
    "Input/output error",                                // 5
    "No such device or address",                         // 6
    "Argument list too long",                            // 7
    "Exec format error",                                 // 8
    "Bad file descriptor",                               // 9
    "No child processes",                                // 10
    "Resource temporarily unavailable",                  // 11
    "Cannot allocate memory",                            // 12
    "Permission denied",                                 // 13
    "Bad address",                                       // 14
    "Block device required",                             // 15
    "Device or resource busy",                           // 16
    "File exists",                                       // 17
    "Invalid cross-device link",                         // 18
    "No such device",                                    // 19
    "Not a directory",                                   // 20
    "Is a directory",                                    // 21
    "Invalid argument",                                  // 22
    "Too many open files in system",                     // 23
    "Too many open files",                               // 24
    "Inappropriate ioctl for device",                    // 25
    "Text file busy",                                    // 26
    "File too large",                                    // 27
    "No space left on device",                           // 28
    "Illegal seek",                                      // 29
    "Read-only file system",                             // 30
    "Too many links",                                    // 31
    "Broken pipe",                                       // 32
    "Numerical argument out of domain",                  // 33
    "Numerical result out of range",                     // 34
    "Resource deadlock avoided",                         // 35
    "File name too long",                                // 36
    "No locks available",                                // 37
    "Function not implemented",                          // 38
    "Directory not empty",                               // 39
    "Too many levels of symbolic links",                 // 40
    nullptr,                                             // 41
    "No message of desired type",                        // 42
    "Identifier removed",                                // 43
    "Channel number out of range",                       // 44
    "Level 2 not synchronized",                          // 45
    "Level 3 halted",                                    // 46
    "Level 3 reset",                                     // 47
    "Link number out of range",                          // 48
    "Protocol driver not attached",                      // 49
    "No CSI structure available",                        // 50
    "Level 2 halted",                                    // 51
    "Invalid exchange",                                  // 52
    "Invalid request descriptor",                        // 53
    "Exchange full",                                     // 54
    "No anode",                                          // 55
    "Invalid request code",                              // 56
    "Invalid slot",                                      // 57
    nullptr,                                             // 58
    "Bad font file format",                              // 59
    "Device not a stream",                               // 60
    "No data available",                                 // 61
    "Timer expired",                                     // 62
    "Out of streams resources",                          // 63
    "Machine is not on the network",                     // 64
    "Package not installed",                             // 65
    "Object is remote",                                  // 66
    "Link has been severed",                             // 67
    "Advertise error",                                   // 68
    "Srmount error",                                     // 69
    "Communication error on send",                       // 70
    "Protocol error",                                    // 71
    "Multihop attempted",                                // 72
    "RFS specific error",                                // 73
    "Bad message",                                       // 74
    "Value too large for defined data type",             // 75
    "Name not unique on network",                        // 76
    "File descriptor in bad state",                      // 77
    "Remote address changed",                            // 78
    "Can not access a needed shared library",            // 79
    "Accessing a corrupted shared library",              // 80
    ".lib section in a.out corrupted",                   // 81
    "Attempting to link in too many shared libraries",   // 82
    "Cannot exec a shared library directly",             // 83
    "Invalid or incomplete multibyte or wide character", // 84
    "Interrupted system call should be restarted",       // 85
    "Streams pipe error",                                // 86
    "Too many users",                                    // 87
    "Socket operation on non-socket",                    // 88
    "Destination address required",                      // 89
    "Message too long",                                  // 90
    "Protocol wrong type for socket",                    // 91
    "Protocol not available",                            // 92
    "Protocol not supported",                            // 93
    "Socket type not supported",                         // 94
    "Operation not supported",                           // 95
    "Protocol family not supported",                     // 96
    "Address family not supported by protocol",          // 97
    "Address already in use",                            // 98
    "Cannot assign requested address",                   // 99
    "Network is down",                                   // 100
    "Network is unreachable",                            // 101
    "Network dropped connection on reset",               // 102
    "Software caused connection abort",                  // 103
    "Connection reset by peer",                          // 104
    "No buffer space available",                         // 105
    "Transport endpoint is already connected",           // 106
    "Transport endpoint is not connected",               // 107
    "Cannot send after transport endpoint shutdown",     // 108
    "Too many references: cannot splice",                // 109
    "Connection timed out",                              // 110
    "Connection refused",                                // 111
    "Host is down",                                      // 112
    "No route to host",                                  // 113
    "Operation already in progress",                     // 114
    "Operation now in progress",                         // 115
    "Stale file handle",                                 // 116
    "Structure needs cleaning",                          // 117
    "Not a XENIX named type file",                       // 118
    "No XENIX semaphores available",                     // 119
    "Is a named type file",                              // 120
    "Remote I/O error",                                  // 121
    "Disk quota exceeded",                               // 122
    "No medium found",                                   // 123
    "Wrong medium type",                                 // 124
    "Operation canceled",                                // 125
    "Required key not available",                        // 126
    "Key has expired",                                   // 127
    "Key has been revoked",                              // 128
    "Key was rejected by service",                       // 129
    "Owner died",                                        // 130
    "State not recoverable",                             // 131
    "Operation not possible due to RF-kill",             // 132
    "Memory page has hardware error",                    // 133
};

// The count comes from the array itself, 134 entries for the numbers 0 to 133, so a text added at
// the end is covered without a second edit. An entry's position is its number: one inserted or
// removed in the middle shifts every later text onto the wrong error, which is why 41 and 58 hold
// nullptr instead of being left out. The cast makes the count an int like the number it is
// compared with; against an unsigned count, a negative number would be converted to a huge one.
constexpr int error_text_count =
    static_cast<int>(sizeof error_texts / sizeof error_texts[0]);

} // namespace

// Looks the number up in the table and builds a text only where the table has none, so the result
// is never nullptr and can go straight into a message. Callers get one of two kinds of pointer: a
// string literal, which lasts as long as the program, or the one static buffer that all numbers
// without a text share. With strerror(41) and then strerror(200), both pointers lead to the text
// for 200. The shared buffer also makes the function unfit for use by several threads at once.
const char *strerror(int error_number) {
  // The order matters: both range checks come before the table is indexed, and && stops at the
  // first that fails. So -1 stops at the first check and 134 at the second, neither reading
  // outside the array, while 41 and 58 pass both and stop at their nullptr. 0 is in range and
  // gives "Success". All the numbers that fail here go on to the built text.
  if (error_number >= 0 && error_number < error_text_count &&
      error_texts[error_number] != nullptr) {
    // The literal itself is returned, not a copy, so this path leaves the static buffer alone, and
    // a text built earlier for an unknown number stays as it was.
    return error_texts[error_number];
  }
  // The text lasts until the next call, as the C library's does.
  static char unknown[32];
  // An array rather than a pointer, so that sizeof counts the characters: 15 here, 14 for the text
  // with its closing space and one for the NUL. The lengths below all follow from it, and a
  // pointer would give them the size of an address instead.
  const char prefix[] = "Unknown error ";
  // Copies the 14 characters without the NUL, so that the number can start right at unknown + 14.
  // Copying the NUL as well would do no harm only because the number is written over it
  // afterwards; the order of the two steps matters then.
  memcpy(unknown, prefix, sizeof prefix - 1);
  // The size passed is the room left after the prefix, 32 - 14 = 18 bytes, not the whole buffer,
  // which would claim 14 bytes past its end. The longest int, -2147483648, needs 11 characters and
  // a NUL, 12 bytes, so any number fits; a longer prefix or a smaller buffer must keep those 12
  // free. The NUL has to be written anew with each number, since the buffer keeps its old content:
  // after 1000, the digits of 200 alone would read as 2000.
  format_decimal(error_number, unknown + sizeof prefix - 1,
                 sizeof unknown - (sizeof prefix - 1));
  // The buffer is static, so the pointer stays valid after the return, which it would not for an
  // ordinary local array. A caller that needs the text beyond another unknown number has to copy
  // it first.
  return unknown;
}

} // namespace platform
