// SPDX-License-Identifier: MIT
#pragma once
// The browser's twin of render/gl.h, found first on the browser build's include
// path: emscripten's GLUT over WebGL, and the part of GL 1.1 the game draws
// with (quads, a colour, a texture, blending, the alpha test, the two
// matrices, display lists), supplied by render/gl_compat_web.cpp over WebGL.
// The game's drawing code reads the same in both builds.

#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glut.h>

namespace quill::glcompat {

// The calls a sprite's display list holds. While a list is being built they
// are recorded into it; otherwise they go to the quads waiting to be drawn.
// Only quads are drawn (all the game's browser build asks for).
void bindTexture(GLenum target, GLuint texture);
void begin(GLenum mode);
void end();
void texCoord2f(GLfloat s, GLfloat t);
void vertex2f(GLfloat x, GLfloat y);
void color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a);

// The two matrices, kept here: the model-view as the game makes it
// (translations and scales, applied to each corner as it comes), the
// projection whole.
void pushMatrix();
void popMatrix();
void translatef(GLfloat x, GLfloat y, GLfloat z);
void scalef(GLfloat x, GLfloat y, GLfloat z);
void loadIdentity();
void matrixMode(GLenum mode);
void perspective(GLdouble fieldOfView, GLdouble aspect, GLdouble near, GLdouble far);

// What changes how the next quads look (the quads waiting go out when a
// quad with another look comes), or, for clear, viewport and the texture
// calls, what the quads waiting must go out before.
void enable(GLenum capability);
void disable(GLenum capability);
void blendFunc(GLenum from, GLenum to);
void alphaFunc(GLenum test, GLclampf reference);
void clear(GLbitfield buffers);
void viewport(GLint x, GLint y, GLsizei width, GLsizei height);
void texParameteri(GLenum target, GLenum name, GLint value);
void texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                GLint border, GLenum format, GLenum type, const void* pixels);
void swapBuffers();
// WebGL takes only the mipmap hint; the rest are dropped. It draws flat or
// smooth alike the single colour of a quad, and fills every polygon.
void hint(GLenum target, GLenum mode);
void shadeModel(GLenum mode);
void polygonMode(GLenum face, GLenum mode);
// Sends the quads waiting.
void flush();
// Sends each quad as it comes instead: the page's tests compare the two.
void batchOneByOne(bool oneByOne);

}  // namespace quill::glcompat

#define glBindTexture quill::glcompat::bindTexture
#define glBegin quill::glcompat::begin
#define glEnd quill::glcompat::end
#define glTexCoord2f quill::glcompat::texCoord2f
#define glVertex2f quill::glcompat::vertex2f
#define glColor4f quill::glcompat::color4f
#define glPushMatrix quill::glcompat::pushMatrix
#define glPopMatrix quill::glcompat::popMatrix
#define glTranslatef quill::glcompat::translatef
#define glScalef quill::glcompat::scalef
#define glLoadIdentity quill::glcompat::loadIdentity
#define glMatrixMode quill::glcompat::matrixMode
#define gluPerspective quill::glcompat::perspective
#define glEnable quill::glcompat::enable
#define glDisable quill::glcompat::disable
#define glBlendFunc quill::glcompat::blendFunc
#define glAlphaFunc quill::glcompat::alphaFunc
#define glClear quill::glcompat::clear
#define glViewport quill::glcompat::viewport
#define glTexParameteri quill::glcompat::texParameteri
#define glTexImage2D quill::glcompat::texImage2D
#define glutSwapBuffers quill::glcompat::swapBuffers
#define glHint quill::glcompat::hint
#define glShadeModel quill::glcompat::shadeModel
#define glPolygonMode quill::glcompat::polygonMode

// WebGL has no border texels, so GL_CLAMP is not taken: clamp to the edge,
// which is what the artwork is drawn for.
#undef GL_CLAMP
#define GL_CLAMP GL_CLAMP_TO_EDGE
