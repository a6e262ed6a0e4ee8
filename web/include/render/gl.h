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

// The model-view matrix, kept here so that quads can be drawn together
// (render/gl_compat_web.cpp): translations and scales, as the game makes them.
void pushMatrix();
void popMatrix();
void translatef(GLfloat x, GLfloat y, GLfloat z);
void scalef(GLfloat x, GLfloat y, GLfloat z);
void loadIdentity();
void matrixMode(GLenum mode);
// What changes how the next draw looks: the quads waiting go out first.
void enable(GLenum capability);
void disable(GLenum capability);
void color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void blendFunc(GLenum from, GLenum to);
void alphaFunc(GLenum test, GLclampf reference);
void clear(GLbitfield buffers);
void viewport(GLint x, GLint y, GLsizei width, GLsizei height);
void lineWidth(GLfloat width);
void texParameteri(GLenum target, GLenum name, GLint value);
void texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                GLint border, GLenum format, GLenum type, const void* pixels);
void swapBuffers();
// Sends the quads waiting.
void flush();
// Sends each quad as it comes instead, as the emulation alone would: the
// page's tests compare the two.
void batchOneByOne(bool oneByOne);

}  // namespace quill::glcompat

#define glBindTexture quill::glcompat::bindTexture
#define glBegin quill::glcompat::begin
#define glEnd quill::glcompat::end
#define glTexCoord2f quill::glcompat::texCoord2f
#define glVertex2f quill::glcompat::vertex2f
#define glHint quill::glcompat::hint
#define glPushMatrix quill::glcompat::pushMatrix
#define glPopMatrix quill::glcompat::popMatrix
#define glTranslatef quill::glcompat::translatef
#define glScalef quill::glcompat::scalef
#define glLoadIdentity quill::glcompat::loadIdentity
#define glMatrixMode quill::glcompat::matrixMode
#define glEnable quill::glcompat::enable
#define glDisable quill::glcompat::disable
#define glColor4f quill::glcompat::color4f
#define glBlendFunc quill::glcompat::blendFunc
#define glAlphaFunc quill::glcompat::alphaFunc
#define glClear quill::glcompat::clear
#define glViewport quill::glcompat::viewport
#define glLineWidth quill::glcompat::lineWidth
#define glTexParameteri quill::glcompat::texParameteri
#define glTexImage2D quill::glcompat::texImage2D
#define glutSwapBuffers quill::glcompat::swapBuffers

// WebGL has no border texels, so GL_CLAMP is not taken: clamp to the edge,
// which is what the artwork is drawn for.
#undef GL_CLAMP
#define GL_CLAMP GL_CLAMP_TO_EDGE
