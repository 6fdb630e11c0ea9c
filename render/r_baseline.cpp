// A yardstick for the renderer: while r_capture is on, every frame of a time
// demo keeps the triangles it drew, grouped by texture; when the time demo
// ends they are drawn again, frame by frame, one vertex array per texture
// and nothing else, and both rates are printed.
#include <map>
#include <vector>

#include "console.h"
#include "vid.h"
#include "r_local.h"
#include "sys.h"

TCvar r_capture = {"r_capture", "0"};

namespace {

constexpr size_t kMaxCapturedFloats = size_t(96) << 20;  // 384 MB of vertices at most

struct TCapturedFrame {
  std::map<int, std::vector<float>> bytexture;  // x y z s t per vertex
};
std::vector<TCapturedFrame> frames;
float projection[16];
int viewport[4];
size_t captured_floats;
bool capturing, was_timedemo;
int capture_texture;

void Replay() {
  if (frames.empty()) return;
  glDisable(GL_BLEND);
  glDisable(GL_ALPHA_TEST);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthRange(0, 1);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glFinish();
  const double start = Sys_Seconds();
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  for (const TCapturedFrame& f : frames) {
    glClear(GL_DEPTH_BUFFER_BIT);
    for (const auto& [texture, verts] : f.bytexture) {
      glBindTexture(GL_TEXTURE_2D, GLuint(texture));
      glVertexPointer(3, GL_FLOAT, 20, verts.data());
      glTexCoordPointer(2, GL_FLOAT, 20, verts.data() + 3);
      glDrawArrays(GL_TRIANGLES, 0, GLsizei(verts.size() / 5));
    }
    GL_FrameEnd();
  }
  glFinish();
  const double time = Sys_Seconds() - start;
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  R_ForgetBinding();
  Con_Write("baseline: %d frames %5.3f seconds %5.1f fps\n", int(frames.size()), time,
            time > 0 ? double(frames.size()) / time : 0.0);
  frames.clear();
  captured_floats = 0;
}

}  // namespace

void R_RegisterCapture() { Cvar_RegisterVariable(r_capture); }

// Every screen frame, view or not: a captured time demo that has just ended is replayed.
void R_CaptureCheckEnd() {
  if (was_timedemo && !cls.timedemo && !frames.empty()) Replay();
  was_timedemo = cls.timedemo;
  if (!cls.timedemo) capturing = false;
}

// At the start of every view: a time demo being captured gets a new frame.
void R_CaptureFrameStart() {
  capturing = cls.timedemo && r_capture.value != 0;
  if (capturing && captured_floats < kMaxCapturedFloats) frames.emplace_back();
}

void R_CaptureTexture(int texnum) { capture_texture = texnum; }

// Triangles as x y z s t, stride floats apart, kept in eye space so that
// the replay needs no matrix of its own.
void R_CaptureTriangles(const float* verts, int count, int stride) {
  if (!capturing || frames.empty() || captured_floats >= kMaxCapturedFloats) return;
  float m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  if (frames.size() == 1) {
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
  }
  std::vector<float>& out = frames.back().bytexture[capture_texture];
  for (int i = 0; i < count; i++) {
    const float* v = verts + size_t(i) * size_t(stride);
    for (int r = 0; r < 3; r++) out.push_back(m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r]);
    out.push_back(v[3]);
    out.push_back(v[4]);
  }
  captured_floats += size_t(count) * 5;
}
