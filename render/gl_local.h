// Shared by the GL modules of render/: the GL headers, the extension
// entry points found at start-up, and the video driver in use.
#pragma once

#include <GL/gl.h>
#include <GL/glu.h>

struct TVideoDriver;
extern const TVideoDriver* vid_driver;

// Multitexturing, through whichever provider was found (null without one).
// Units are numbered 0 and 1; the provider's own enums stay in gl_vid.cpp.
using TGLMTexCoord2f = void (*)(unsigned unit, float s, float t);
extern TGLMTexCoord2f gl_mtexcoord2f;
extern void (*gl_selecttextureunit)(unsigned unit);
// Paletted textures (null without the shared-palette extension).
extern void (*gl_colortable)(GLenum target, GLenum internalformat, GLsizei width, GLenum format, GLenum type,
                             const void* table);
