// What the screen asks of the view code: place the camera and draw the
// scene, and the colour blend laid over the frame.
#pragma once

struct TCvar;

extern TCvar crosshair;  // draw the "+" at the centre of the view

void V_Setup();
void Chase_Setup();
void V_DrawView();
void V_UpdateBlend();
