// SPDX-License-Identifier: MIT
#pragma once
// The browser's twin of render/gl.h, found first on the browser build's include
// path: emscripten's GLUT and its GL 1.1 emulation over WebGL, with what the
// emulation lacks supplied by render/gl_compat_web.cpp. The game's drawing
// code reads the same in both builds.

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glut.h>

namespace quill::glcompat {

// The calls a sprite's display list holds. While a list is being built they
// are recorded into it; otherwise they go straight to the GL.
void bindTexture(GLenum target, GLuint texture);
void begin(GLenum mode);
void end();
void texCoord2f(GLfloat s, GLfloat t);
void vertex2f(GLfloat x, GLfloat y);
// WebGL takes no perspective-correction or line-smoothing hint (it would log
// a warning for each); those are dropped, the rest passed on.
void hint(GLenum target, GLenum mode);

}  // namespace quill::glcompat

#define glBindTexture quill::glcompat::bindTexture
#define glBegin quill::glcompat::begin
#define glEnd quill::glcompat::end
#define glTexCoord2f quill::glcompat::texCoord2f
#define glVertex2f quill::glcompat::vertex2f
#define glHint quill::glcompat::hint

// WebGL has no border texels, so GL_CLAMP is not taken: clamp to the edge,
// which is what the artwork is drawn for.
#undef GL_CLAMP
#define GL_CLAMP GL_CLAMP_TO_EDGE
