// SPDX-License-Identifier: MIT
// Linked into sanitizer builds of the programs that draw with GL only.
//
// The GL driver's shader compiler (libLLVM, loaded with the software driver)
// leaves a record of its thread storage that the leak check's scanner reads as
// an absurd range and crashes on at exit, now and then ("Tracer caught signal
// 11"). These programs are checked without scanning threads' own storage:
// that can only report more leaks, never hide one; what the system libraries
// keep there is named in tests/lsan.supp.
extern "C" const char* __lsan_default_options() {
    return "use_tls=0";
}
