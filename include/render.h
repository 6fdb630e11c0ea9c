// What the screen and the host ask of the 3D renderer.
#pragma once

// Before the renderer: the placeholder texture for missing ones.
void R_InitPlaceholderTexture();
// Renderer set-up (commands, variables, textures).
void R_Initialize();
// Draws the 3D view into scr_vrect (virtual-screen units, scaled to the
// window by vid.width / vid.conwidth and vid.height / vid.conheight).
void R_RenderView();
