// SPDX-License-Identifier: MIT
#pragma once
// The one place that pulls in the GL, GLU and GLUT headers.

#include <GL/freeglut.h>
#include <GL/glu.h>
