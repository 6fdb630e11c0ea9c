// Player input: buttons held by keys (through "+name" and "-name" commands),
// the fraction of the frame each was held, turning by keys, and the move
// command sent to the server once a frame.
#include "client.h"

#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "host.h"
#include "mathlib.h"
#include "net.h"

// In a button's state, bit 1 means held now, bit 2 pressed and bit 4 released since the last read.
// Its two down slots name the keys holding it, 0 marking a free slot.
TButton in_mlook, in_klook, in_left, in_right, in_forward, in_back;
TButton in_lookup, in_lookdown, in_moveleft, in_moveright;
TButton in_strafe, in_speed, in_use, in_jump, in_attack, in_up, in_down;
int in_impulse = 0;

namespace {

enum : int {
  PITCH = 0,
  YAW = 1,
  ROLL = 2,
};

// The key of a press or release command: its argument, or -1 when typed.
int CommandKey() {
  const char* text = Cmd_ArgText(1);
  return text[0] != 0 ? Str_ToInt(text) : -1;
}

bool Down(const TButton& b) { return (b.state & 1) != 0; }

// The release comes first so that Down sees its result: while a second key still holds the button,
// the pitch drift does not start.
void MlookUp() {
  KeyUp(&in_mlook);
  if (!Down(in_mlook) && lookspring.value != 0) cl_hooks.startpitchdrift();
}

// A move carries one impulse: those typed in the same frame after the first
// ("impulse 9; impulse 3" in a bind or script) wait here and go out one a
// move, in order, instead of overwriting each other.
constexpr int kPendingImpulses = 8;
int pending_impulses[kPendingImpulses];
int pending_count = 0;

// With nothing waiting, typing 9, 3 and 7 puts 9 in in_impulse and queues 3 and 7, so three moves
// carry them in that order. A 0 skips the queue and replaces the impulse due next.
void Impulse() {
  const int impulse = Str_ToInt(Cmd_ArgText(1));
  if (in_impulse == 0 || impulse == 0) {
    in_impulse = impulse;
  } else if (pending_count < kPendingImpulses) {
    pending_impulses[pending_count++] = impulse;
  } else {
    // The count adds one for the impulse in in_impulse, which waits outside the array: eight
    // queued plus that one make nine.
    Con_Write("impulse %d dropped: %d impulses already wait to be sent\n", impulse, kPendingImpulses + 1);
  }
}

// The impulse for the next move once one has been sent.
int NextImpulse() {
  if (pending_count == 0) return 0;
  const int next = pending_impulses[0];
  for (int i = 1; i < pending_count; i++) pending_impulses[i - 1] = pending_impulses[i];
  pending_count--;
  return next;
}

// Each command needs its own handler; the table stamps them out.
template <TButton* B>
void Press() {
  KeyDown(B);
}
template <TButton* B>
void Release() {
  KeyUp(B);
}

void AddButton(const char* press, const char* release, TCmdHandler down, TCmdHandler up) {
  Cmd_AddCommand(press, down);
  Cmd_AddCommand(release, up);
}

}  // namespace

void CL_SetupInput() {
  AddButton("+moveup", "-moveup", Press<&in_up>, Release<&in_up>);
  AddButton("+movedown", "-movedown", Press<&in_down>, Release<&in_down>);
  AddButton("+left", "-left", Press<&in_left>, Release<&in_left>);
  AddButton("+right", "-right", Press<&in_right>, Release<&in_right>);
  AddButton("+forward", "-forward", Press<&in_forward>, Release<&in_forward>);
  AddButton("+back", "-back", Press<&in_back>, Release<&in_back>);
  AddButton("+lookup", "-lookup", Press<&in_lookup>, Release<&in_lookup>);
  AddButton("+lookdown", "-lookdown", Press<&in_lookdown>, Release<&in_lookdown>);
  AddButton("+strafe", "-strafe", Press<&in_strafe>, Release<&in_strafe>);
  AddButton("+moveleft", "-moveleft", Press<&in_moveleft>, Release<&in_moveleft>);
  AddButton("+moveright", "-moveright", Press<&in_moveright>, Release<&in_moveright>);
  AddButton("+speed", "-speed", Press<&in_speed>, Release<&in_speed>);
  AddButton("+attack", "-attack", Press<&in_attack>, Release<&in_attack>);
  AddButton("+use", "-use", Press<&in_use>, Release<&in_use>);
  AddButton("+jump", "-jump", Press<&in_jump>, Release<&in_jump>);
  AddButton("+klook", "-klook", Press<&in_klook>, Release<&in_klook>);
  AddButton("+mlook", "-mlook", Press<&in_mlook>, MlookUp);
  Cmd_AddCommand("impulse", Impulse);
}

// Records the key as a holder and marks the press. A key already in a slot is ignored, so a
// repeated press makes no new edge; a typed command counts as key -1 and takes a slot like a real
// key.
void KeyDown(TButton* b) {
  const int k = CommandKey();
  if (k == b->down[0] || k == b->down[1]) return;
  if (b->down[0] == 0) {
    b->down[0] = k;
  } else if (b->down[1] == 0) {
    b->down[1] = k;
  } else {
    Con_Write("Three keys down for a button!\n");
    return;
  }
  // A second key on a held button joins as a holder but adds no press edge, so the frame fraction
  // stays that of the first press.
  if (b->state & 1) return;
  b->state |= 1 + 2;
}

void KeyUp(TButton* b) {
  if (Cmd_ArgText(1)[0] == 0) {  // typed at the console: let go whoever holds it
    b->down[0] = b->down[1] = 0;
    b->state = 4;
    return;
  }
  const int k = CommandKey();
  // A release from a key that holds no slot, such as a third key KeyDown turned away, must not let
  // the button go.
  if (b->down[0] == k)
    b->down[0] = 0;
  else if (b->down[1] == k)
    b->down[1] = 0;
  else
    return;
  if (b->down[0] != 0 || b->down[1] != 0) return;
  if (!(b->state & 1)) return;
  // The press bit is left in place, so a tap within one frame leaves state 6, which
  // CL_ButtonFraction reads as a quarter of a frame.
  b->state &= ~1;
  b->state |= 4;
}

// Estimates the held part of the frame from the edges: state 1 gives 1, 3 gives 0.5, 7 (released
// and pressed again) gives 0.75, 6 gives 0.25 and 4 gives 0.
float CL_ButtonFraction(TButton* b) {
  const bool wentdown = (b->state & 2) != 0;
  const bool wentup = (b->state & 4) != 0;
  const bool down = (b->state & 1) != 0;
  float value = 0;
  if (wentdown && wentup)
    value = down ? 0.75f : 0.25f;
  else if (wentdown)
    value = down ? 0.5f : 0;
  else if (!wentup)
    value = down ? 1.0f : 0;
  // Reading uses up the edges, so a second call in the same frame would see a fresh press as a
  // full frame. Callers must read a button once a frame.
  b->state &= 1;
  return value;
}

void CL_TurnByKeys() {
  // Speed is the frame time in seconds, so the speed variables are degrees a second: at the
  // default 140, a key held through a 0.05 s frame turns the view 7 degrees, or 10.5 with the
  // speed button.
  float speed = static_cast<float>(host_frameinterval);
  if (Down(in_speed)) speed *= cl_anglespeedkey.value;
  // While strafing, left and right are left unread here, because CL_MoveFromButtons reads them as
  // sideways movement. Forward and back are split the same way by in_klook.
  if (!Down(in_strafe)) {
    cl.viewangles[YAW] -= speed * cl_yawspeed.value * CL_ButtonFraction(&in_right);
    cl.viewangles[YAW] += speed * cl_yawspeed.value * CL_ButtonFraction(&in_left);
    cl.viewangles[YAW] = AngleMod(cl.viewangles[YAW]);
  }
  if (Down(in_klook)) {
    cl_hooks.stoppitchdrift();
    cl.viewangles[PITCH] -= speed * cl_pitchspeed.value * CL_ButtonFraction(&in_forward);
    cl.viewangles[PITCH] += speed * cl_pitchspeed.value * CL_ButtonFraction(&in_back);
  }
  const float up = CL_ButtonFraction(&in_lookup);
  const float down = CL_ButtonFraction(&in_lookdown);
  // Looking up lowers the pitch, so the limits below allow 70 degrees up and 80 down.
  cl.viewangles[PITCH] -= speed * cl_pitchspeed.value * up;
  cl.viewangles[PITCH] += speed * cl_pitchspeed.value * down;
  if (up != 0 || down != 0) cl_hooks.stoppitchdrift();

  if (cl.viewangles[PITCH] > 80) cl.viewangles[PITCH] = 80;
  if (cl.viewangles[PITCH] < -70) cl.viewangles[PITCH] = -70;
  if (cl.viewangles[ROLL] > 50) cl.viewangles[ROLL] = 50;
  if (cl.viewangles[ROLL] < -50) cl.viewangles[ROLL] = -50;
}

void CL_MoveFromButtons(TMoveCommand* cmd) {
  *cmd = TMoveCommand{};
  // Before signon is complete the move stays zero and the buttons are not read, so their edges
  // remain for the first real move.
  if (cls.signon != SIGNON_STAGES) return;
  CL_TurnByKeys();
  if (Down(in_strafe)) {
    cmd->sidemove += cl_sidespeed.value * CL_ButtonFraction(&in_right);
    cmd->sidemove -= cl_sidespeed.value * CL_ButtonFraction(&in_left);
  }
  cmd->sidemove += cl_sidespeed.value * CL_ButtonFraction(&in_moveright);
  cmd->sidemove -= cl_sidespeed.value * CL_ButtonFraction(&in_moveleft);
  cmd->upmove += cl_upspeed.value * CL_ButtonFraction(&in_up);
  cmd->upmove -= cl_upspeed.value * CL_ButtonFraction(&in_down);
  if (!Down(in_klook)) {
    cmd->forwardmove += cl_forwardspeed.value * CL_ButtonFraction(&in_forward);
    cmd->forwardmove -= cl_backspeed.value * CL_ButtonFraction(&in_back);
  }
  // Scaling follows the sums, so it covers the strafe and sidestep keys together: a default
  // forward move of 200 becomes 400.
  if (Down(in_speed)) {
    cmd->forwardmove *= cl_movespeedkey.value;
    cmd->sidemove *= cl_movespeedkey.value;
    cmd->upmove *= cl_movespeedkey.value;
  }
}

void CL_SendMove(const TMoveCommand* cmd) {
  cl.cmd = *cmd;
  TUserMove move;
  move.time = static_cast<float>(cl.mtime[0]);
  for (int i = 0; i < 3; i++) move.angles[i] = cl.viewangles[i];
  move.forwardmove = Math_Round(cmd->forwardmove);
  move.sidemove = Math_Round(cmd->sidemove);
  move.upmove = Math_Round(cmd->upmove);
  // Testing the press bit as well as the held bit lets a tap shorter than a frame still reach the
  // server; clearing it afterwards keeps that tap to one move.
  if (in_attack.state & 3) move.buttons |= BUTTON_ATTACK;
  in_attack.state &= ~2;
  if (in_jump.state & 3) move.buttons |= BUTTON_JUMP;
  in_jump.state &= ~2;
  move.impulse = in_impulse;
  in_impulse = NextImpulse();

  uint8_t bytes[MOVE_DATAGRAM_SIZE];
  TSizeBuf buf;
  buf.data = bytes;
  buf.capacity = MOVE_DATAGRAM_SIZE;
  PROTO_WriteUserMove(&buf, move);

  // The returns come after the buttons and impulse have been consumed, so input made during
  // playback or in an unsent move is not saved up for later.
  if (cls.demoplayback) return;
  if (++cl.movemessages <= 2) return;  // the first two moves of a level are not sent
  if (NET_SendDatagram(cls.netcon, &buf) == -1) {
    Con_Write("CL_SendMove: lost server connection\n");
    CL_DropConnection();
  }
}
