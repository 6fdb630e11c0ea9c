// Stand-in for the 3D renderer until the world renderer lands: the view
// rectangle is cleared to black.
#include <GL/gl.h>

#include "render.h"
#include "screen.h"
#include "vid.h"

void R_InitPlaceholderTexture() {}

void R_Initialize() {}

void R_RenderView() {
  if (vid.conwidth <= 0 || vid.conheight <= 0) return;
  const float sx = static_cast<float>(vid.width) / vid.conwidth;
  const float sy = static_cast<float>(vid.height) / vid.conheight;
  const int x = static_cast<int>(scr_vrect.x * sx);
  const int w = static_cast<int>(scr_vrect.width * sx);
  const int h = static_cast<int>(scr_vrect.height * sy);
  // GL counts rows from the bottom.
  const int y = vid.height - static_cast<int>(scr_vrect.y * sy) - h;
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, w, h);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}
