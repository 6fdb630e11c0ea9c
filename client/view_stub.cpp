// Stand-in for the view code until it lands: the scene is the renderer's
// cleared rectangle and there is no colour blend.
#include "cvar.h"
#include "render.h"
#include "view.h"

TCvar crosshair = {"crosshair", "0", true};

void V_Setup() { Cvar_RegisterVariable(crosshair); }

void Chase_Setup() {}

void V_DrawView() { R_RenderView(); }

void V_UpdateBlend() {}
