// SPDX-License-Identifier: MIT
// Counting wrappers: this executable defines the GL entry points below (and
// exports them), so the game's calls, GLU's and freeglut's all land here
// first and are passed on to the real GL.

#include "gl_counters.h"

#include <GL/gl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench {
namespace {

// Both the atomics' starting values are compile-time constants, so allocations made while other
// globals are still being constructed are counted correctly.
std::atomic<long> allocationCount{0};
std::atomic<long> stateQueryCount{0};
std::atomic<long> loadCount{0};

// RTLD_NEXT searches only the objects after this one in the load order, so the lookup passes over
// the wrapper of the same name; finding that instead would make it call itself forever.
template <typename Function>
Function realGl(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Three separate loads, not one snapshot: calls on other threads may land between them. The order
// must match the fields of CallCounts.
CallCounts callCounts() {
    return {allocationCount.load(), stateQueryCount.load(), loadCount.load()};
}

}  // namespace bench

void* operator new(std::size_t size) {
    // Relaxed is enough, as no other data is published through the count. A request that then
    // fails has been counted too.
    bench::allocationCount.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    // Counts through the scalar form, so an array adds one, whatever its length.
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// The size is not needed: free() finds the block from its pointer alone.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

// The real function is looked up on the first call and kept in the static, whose initialisation is
// thread-safe. With (GLenum c) and (c), the last line becomes "return real(c)".
#define BENCH_QUERY(ret, name, params, args)                            \
    extern "C" ret APIENTRY name params {                               \
        static auto real = bench::realGl<ret(APIENTRY*) params>(#name); \
        bench::stateQueryCount.fetch_add(1, std::memory_order_relaxed); \
        return real args;                                               \
    }
// Counts calls, not objects: glGenTextures(5, t) adds 1.
#define BENCH_LOAD(ret, name, params, args)                             \
    extern "C" ret APIENTRY name params {                               \
        static auto real = bench::realGl<ret(APIENTRY*) params>(#name); \
        bench::loadCount.fetch_add(1, std::memory_order_relaxed);       \
        return real args;                                               \
    }

// The parentheses keep each list's commas inside one macro argument.
BENCH_QUERY(void, glGetIntegerv, (GLenum p, GLint* v), (p, v))
BENCH_QUERY(void, glGetFloatv, (GLenum p, GLfloat* v), (p, v))
BENCH_QUERY(void, glGetDoublev, (GLenum p, GLdouble* v), (p, v))
BENCH_QUERY(void, glGetBooleanv, (GLenum p, GLboolean* v), (p, v))
BENCH_QUERY(GLenum, glGetError, (), ())
BENCH_QUERY(GLboolean, glIsEnabled, (GLenum c), (c))
BENCH_QUERY(const GLubyte*, glGetString, (GLenum n), (n))
BENCH_QUERY(void, glGetTexParameteriv, (GLenum t, GLenum p, GLint* v), (t, p, v))
BENCH_QUERY(void, glGetTexLevelParameteriv, (GLenum t, GLint l, GLenum p, GLint* v), (t, l, p, v))
BENCH_QUERY(void, glGetPointerv, (GLenum p, void** v), (p, v))
BENCH_QUERY(GLboolean, glIsList, (GLuint l), (l))
BENCH_QUERY(GLboolean, glIsTexture, (GLuint t), (t))
BENCH_QUERY(void, glReadPixels,
            (GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, void* d),
            (x, y, w, h, f, t, d))
BENCH_LOAD(void, glGenTextures, (GLsizei n, GLuint* t), (n, t))
BENCH_LOAD(void, glTexImage2D,
           (GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLint b, GLenum f, GLenum y,
            const void* d),
           (t, l, i, w, h, b, f, y, d))
BENCH_LOAD(GLuint, glGenLists, (GLsizei n), (n))
BENCH_LOAD(void, glNewList, (GLuint l, GLenum m), (l, m))
