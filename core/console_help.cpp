// What the console can be asked about itself: `cmdlist` and `cvarlist`
// (optionally by a name's beginning), `help NAME` in one line, and
// `consoledoc FILE.md`, the reference of every registered command and
// variable from which docs/console.md is made.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "files.h"

namespace {

// Joins two sources by name: a constant table of descriptions built into the program, and the live
// registries of commands and variables, which are read afresh on each request. The registries
// decide what exists and the table only adds the wording, so a registered name without an entry is
// still shown, with a placeholder. The listings and the Markdown generator share the same
// filtering and sorting collectors, while `help` looks up a single name. The only state that
// changes is the help screen handler, null until it is set. Cmd_SetupHelp must run before these
// commands can be typed.
struct THelp {
  // Must be spelled exactly as the command or variable is registered, since the lookup compares
  // whole names and minds upper and lower case. An entry whose name is not registered does no harm
  // to the output: neither the listings nor the reference start from this table.
  const char* name;
  // Printed after "NAME: " on the console and placed in one cell of a Markdown table row, so it
  // must hold no line break. A "|" may be written plainly, because the generator escapes it.
  const char* text;
};

// One line each. Buttons ("+name" and "-name") share the entry of "+name".
constexpr THelp kHelp[] = {
    // the console and scripts
    {"alias", "alias NAME TEXT: a new command that runs TEXT; alone it lists the aliases"},
    {"bind", "bind KEY [COMMAND]: what a key runs; without the command it shows the binding"},
    {"clear", "empties the console's scroll-back"},
    {"cmd", "cmd TEXT: sends TEXT to the server as a command of this player"},
    {"cmdlist", "cmdlist [BEGINNING]: lists the commands (those whose names begin so)"},
    {"consoledoc", "consoledoc FILE.md: writes the reference of every command and variable into the game folder"},
    {"cvarlist", "cvarlist [BEGINNING]: lists the variables with their values (those whose names begin so)"},
    {"echo", "echo TEXT: prints TEXT on the console"},
    {"exec", "exec FILE: runs the lines of a script from the game folders"},
    {"flush", "writes cached files out and forgets them"},
    {"help", "help NAME: what a command or variable does; alone it opens the help screen where there is one"},
    {"messagemode", "types a chat line to everyone"},
    {"messagemode2", "types a chat line to the team"},
    {"path", "lists the folders and packs files are searched in (the newest first)"},
    {"stuffcmds", "runs the + commands of the command line"},
    {"toggleconsole", "opens or closes the console"},
    {"unbind", "unbind KEY: the key runs nothing"},
    {"unbindall", "no key runs anything"},
    {"wait", "lets the rest of the script run on the next frame"},
    // games and levels
    {"changelevel", "changelevel MAP: the next level of the game; players keep what they carry"},
    {"connect", "connect SERVER: joins the game on that server (\"local\" for this machine)"},
    {"demos", "plays the next demo of the loop"},
    {"disconnect", "leaves the game (and ends it when it runs here)"},
    {"load", "load NAME: loads the saved game NAME.sav"},
    {"map", "map MAP: starts a new game on maps/MAP.bsp"},
    {"maxplayers", "maxplayers N: the players the next game has room for"},
    {"playdemo", "playdemo NAME: plays NAME.dem"},
    {"quit", "ends the program"},
    {"reconnect", "signs on to the current server again"},
    {"record", "record NAME [MAP [TRACK]]: records what the server sends into NAME.dem"},
    {"restart", "starts the current level again"},
    {"save", "save NAME: saves a single-player game as NAME.sav"},
    {"begin", "a client's last step of signing on (sent by the client itself)"},
    {"prespawn", "a client's first step of signing on (sent by the client itself)"},
    {"spawn", "a client's second step of signing on (sent by the client itself)"},
    {"startdemos", "startdemos NAME...: the demos the title loop plays"},
    {"stop", "stops recording a demo"},
    {"stopdemo", "stops the demo playing"},
    {"timedemo", "timedemo NAME: plays NAME.dem as fast as it can and prints the frame rate"},
    // players
    {"color", "color TOP [BOTTOM]: the player's colours, 0 to 13"},
    {"fly", "flies without gravity (a cheat)"},
    {"give", "give ITEM [VALUE]: gives the player health (h), ammunition (s n r c) or a weapon (2 to 8) (a cheat)"},
    {"god", "the player takes no damage (a cheat)"},
    {"impulse", "impulse N: sends the game program an impulse (weapon changes and the like)"},
    {"kick", "kick NAME [REASON] or kick # N [REASON]: sends a player away (the server's operator only; says so when there is no such player)"},
    {"kill", "the player dies and starts again"},
    {"name", "name TEXT: the player's name"},
    {"noclip", "moves through walls (a cheat)"},
    {"notarget", "monsters do not see the player (a cheat)"},
    {"face", "face X Y Z: turns the player's view towards a point (a cheat)"},
    {"setpos", "setpos X Y Z [PITCH YAW ROLL]: moves the player to a point, facing the angles given (a cheat)"},
    {"viewpos", "prints the player's position and view angles"},
    {"pause", "pauses or resumes the game: a player where pausable is 1, a server's console always"},
    {"ping", "lists the players' ping times"},
    {"say", "say TEXT: a chat line to everyone"},
    {"say_team", "say_team TEXT: a chat line to the team"},
    {"status", "the server's name, map and players with their frags, time connected, ping and address"},
    {"pacing", "how many frames the host started since the last report, how evenly and how late"},
    {"tell", "tell NAME TEXT: a chat line to one player (from a dedicated server's console too)"},
    {"+attack", "fires while held"},
    {"+back", "moves back while held"},
    {"+forward", "moves forward while held"},
    {"+jump", "jumps (swims up) while held"},
    {"+klook", "the forward and back keys look up and down while held"},
    {"+left", "turns left while held"},
    {"+lookdown", "looks down while held"},
    {"+lookup", "looks up while held"},
    {"+mlook", "the mouse looks up and down while held"},
    {"+movedown", "swims down while held"},
    {"+moveleft", "steps left while held"},
    {"+moveright", "steps right while held"},
    {"+moveup", "swims up while held"},
    {"+right", "turns right while held"},
    {"+speed", "runs while held"},
    {"+strafe", "the turning keys step sideways while held"},
    {"+use", "uses (opens) while held"},
    // the network
    {"ban", "ban ADDRESS [MASK], ban # SLOT or ban NAME: refuses players from those addresses and drops those playing (kept in banlist.cfg); alone it lists the bans; \"ban off\" empties the list"},
    {"unban", "unban ADDRESS or unban # N: takes bans off the list"},
    {"rcon", "rcon COMMAND: runs COMMAND on the server of rcon_address (or the one last joined) and prints its answer"},
    {"logfile", "logfile NAME: appends the console to NAME in the game folder (\"logfile off\" stops it); alone it says where it logs"},
    {"listen", "listen 0|1: whether other machines may join"},
    {"net_stats", "the network's counters (net_stats * for every connection)"},
    {"port", "port N: the UDP port of the game"},
    {"slist", "searches the local network for servers"},
    {"test", "test HOST: lists the players of a server"},
    {"test2", "test2 HOST: lists the rules of a server"},
    // the game program and its entities
    {"edict", "edict N: prints the fields of entity N"},
    {"edictcount", "counts the entities in use and kinds of them"},
    {"edicts", "prints the fields of every entity"},
    {"entities", "lists the entities the client knows with their models and places"},
    {"mcache", "lists the loaded models"},
    {"profile", "the ten functions of the game program that ran the most statements"},
    {"version", "the program's version and build time"},
    {"viewframe", "viewframe N: shows frame N of the viewing entity's model"},
    {"viewmodel", "viewmodel MODEL: shows a model on the viewing entity"},
    {"viewnext", "shows the viewed model's next frame"},
    {"viewprev", "shows the viewed model's previous frame"},
    // variables: the game
    {"coop", "1: the next game is cooperative"},
    {"deathmatch", "1 or more: the next game is deathmatch (set by the slot count of a dedicated server)"},
    {"fraglimit", "deathmatch ends the level when a player has this many frags (0: no limit)"},
    {"hostname", "the server's name"},
    {"maplist", "MAP MAP...: the maps a deathmatch server plays in turn, each after the one before has ended"},
    {"password", "what players must give (cl_password) to join this server; empty: anyone may"},
    {"cl_password", "the password this client gives when it joins a server"},
    {"rcon_password", "the password of remote administration: on a server it lets rcon in (empty: off); on a client it signs rcon's commands"},
    {"rcon_address", "where rcon sends commands, \"HOST:PORT\" in quotes (empty: the server last joined)"},
    {"noexit", "1: deathmatch exits do not end the level"},
    {"nomonsters", "1: levels start without monsters"},
    {"pausable", "1: players may pause the game (0 unless set on a dedicated server)"},
    {"samelevel", "1: the level's exit starts the same level again"},
    {"skill", "0 to 3: the difficulty of the next level"},
    {"teamplay", "1 or 2: players of one colour are a team"},
    {"timelimit", "deathmatch ends the level after this many minutes (0: no limit)"},
    // variables: the server
    {"edgefriction", "extra friction near a ledge's edge"},
    {"sv_accelerate", "how fast players reach their speed"},
    {"sv_aim", "how far from straight ahead aiming helps (1: not at all)"},
    {"sv_cheats", "1: players may use god, noclip, fly, give, notarget and the other cheats outside single player"},
    {"sv_friction", "how fast players on the ground slow down"},
    {"sv_gravity", "the pull down, in units a second squared"},
    {"sv_idealpitchscale", "how much the view tilts on slopes"},
    {"sv_maxspeed", "the fastest a player runs"},
    {"sv_maxvelocity", "the fastest anything moves"},
    {"sv_nostep", "1: nothing steps up stairs"},
    {"sv_stopspeed", "speed below which friction stops a player at once"},
    {"sys_ticrate", "seconds between a dedicated server's frames"},
    {"net_messagetimeout", "seconds of silence after which a connection is dropped"},
    // variables: the client
    {"_cl_color", "the player's colours as top * 16 + bottom (set by color)"},
    {"_cl_name", "the player's name (set by name)"},
    {"cl_anglespeedkey", "how much faster +speed turns"},
    {"cl_backspeed", "speed backwards"},
    {"cl_forwardspeed", "speed forwards"},
    {"cl_movespeedkey", "how much faster +speed moves"},
    {"cl_nolerp", "1: entities jump between the server's positions instead of gliding"},
    {"cl_pitchspeed", "degrees a second the look keys turn"},
    {"cl_shownet", "1 or 2: prints the size (or the records) of each server message"},
    {"cl_sidespeed", "speed sideways"},
    {"cl_upspeed", "speed up and down in water"},
    {"cl_yawspeed", "degrees a second the turn keys turn"},
    {"con_notifytime", "seconds the latest console lines stay on the screen"},
    {"lookspring", "1: the view springs back to level when mouse look ends"},
    {"lookstrafe", "1: mouse look moves sideways instead of turning"},
    {"m_forward", "how far the mouse moves the player forward"},
    {"m_pitch", "how far the mouse turns the view up and down"},
    {"m_side", "how far the mouse moves the player sideways"},
    {"m_yaw", "how far the mouse turns the view left and right"},
    {"sensitivity", "how fast the mouse turns the view"},
    // the window, screen, menus and input
    {"+showscores", "shows the scores while held"},
    {"force_centerview", "levels the view"},
    {"gl_texturemode", "gl_texturemode MODE: how textures are filtered (GL_NEAREST, GL_LINEAR_MIPMAP_NEAREST and the like)"},
    {"joy_virtual", "attaches a virtual game controller (for tests)"},
    {"joyadvancedupdate", "reads the advanced joystick settings again"},
    {"menu_keys", "opens the key bindings menu"},
    {"menu_load", "opens the load menu"},
    {"menu_main", "opens the main menu"},
    {"menu_multiplayer", "opens the multiplayer menu"},
    {"menu_options", "opens the options menu"},
    {"menu_quit", "asks whether to quit"},
    {"menu_save", "opens the save menu"},
    {"menu_setup", "opens the player setup menu"},
    {"menu_singleplayer", "opens the single player menu"},
    {"menu_video", "opens the video modes menu"},
    {"screenshot", "writes the next frame to a numbered .tga in the game folder"},
    {"sizedown", "makes the view smaller"},
    {"sizeup", "makes the view larger"},
    {"timescreen", "times 128 frames of the view turning in place"},
    {"togglemenu", "opens or closes the menu"},
    {"vid_describecurrentmode", "prints the video mode in use"},
    {"vid_describemode", "vid_describemode N: prints video mode N"},
    {"vid_describemodes", "lists the video modes"},
    {"vid_nummodes", "prints how many video modes there are"},
    {"_vid_default_mode", "the video mode to start in (set by the video menu)"},
    {"_vid_default_mode_win", "the windowed video mode to start in (set by the video menu)"},
    {"_vid_wait_override", "1: vid_wait is kept whatever the mode"},
    {"_windowed_mouse", "1: a window takes the mouse"},
    {"crosshair", "1: draws a crosshair"},
    {"fov", "the horizontal field of view in degrees"},
    {"gl_max_size", "the largest texture side uploaded"},
    {"gl_nobind", "1: draws without binding textures (for timing)"},
    {"gl_picmip", "how many times textures are halved"},
    {"gl_triplebuffer", "1: three buffers instead of two"},
    {"gl_ztrick", "1: the depth buffer is not cleared every frame"},
    {"joyadvanced", "1: the joystick axes follow the joyadvaxis settings"},
    {"joyadvaxisr", "what joystick axis R does (advanced)"},
    {"joyadvaxisu", "what joystick axis U does (advanced)"},
    {"joyadvaxisv", "what joystick axis V does (advanced)"},
    {"joyadvaxisx", "what joystick axis X does (advanced)"},
    {"joyadvaxisy", "what joystick axis Y does (advanced)"},
    {"joyadvaxisz", "what joystick axis Z does (advanced)"},
    {"joyforwardsensitivity", "how far the joystick moves the player forward"},
    {"joyforwardthreshold", "joystick movement below this is ignored for moving forward"},
    {"joyname", "the joystick's name"},
    {"joypitchsensitivity", "how far the joystick turns the view up and down"},
    {"joypitchthreshold", "joystick movement below this is ignored for looking up and down"},
    {"joysidesensitivity", "how far the joystick moves the player sideways"},
    {"joysidethreshold", "joystick movement below this is ignored for moving sideways"},
    {"joystick", "1: the joystick is read"},
    {"joywwhack1", "a correction for some joysticks"},
    {"joywwhack2", "a correction for some joysticks"},
    {"joyyawsensitivity", "how far the joystick turns the view left and right"},
    {"joyyawthreshold", "joystick movement below this is ignored for turning"},
    {"m_filter", "1: mouse movement is averaged over two frames"},
    {"scr_centertime", "seconds a centred message stays"},
    {"scr_conspeed", "how fast the console slides, in lines a second"},
    {"scr_printspeed", "characters a second of the intermission text"},
    {"showpause", "1: shows the pause picture while paused"},
    {"showram", "1: shows an icon when memory runs short"},
    {"showturtle", "1: shows an icon when frames are slow"},
    {"vid_config_x", "the width of the configured mode"},
    {"vid_config_y", "the height of the configured mode"},
    {"vid_conscale", "how much the console and 2D pictures are scaled up"},
    {"vid_fullscreen", "1: the video mode fills the screen"},
    {"vid_mode", "the video mode in use"},
    {"vid_nopageflip", "1: draws without page flipping"},
    {"vid_stretch_by_2", "1: low modes are drawn at half size and doubled"},
    {"vid_vsync", "1: frames wait for the display's refresh"},
    {"vid_wait", "how frames wait for the display (0 none)"},
    {"viewsize", "the size of the view, 30 to 120"},
    // the view and the renderer
    {"bf", "flashes the screen as for a picked-up item"},
    {"centerview", "levels the view"},
    {"envmap", "draws the six views around the player into env0.rgb to env5.rgb"},
    {"pointfile", "shows the leak trail of the map's .pts file"},
    {"timerefresh", "times 128 views drawn while turning in place"},
    {"v_cshift", "v_cshift R G B PERCENT: tints the screen"},
    {"chase_active", "1: the camera follows behind the player"},
    {"chase_back", "how far behind the player the following camera is"},
    {"chase_right", "how far to the right of the player the following camera is"},
    {"chase_up", "how far above the player the following camera is"},
    {"cl_bob", "how far the view bobs when walking"},
    {"cl_bobcycle", "seconds of one bob of the view"},
    {"cl_bobup", "the part of the bob spent going up"},
    {"cl_crossx", "the crosshair's sideways offset"},
    {"cl_crossy", "the crosshair's upward offset"},
    {"cl_rollangle", "how far the view rolls when moving sideways"},
    {"cl_rollspeed", "the sideways speed at which the roll is full"},
    {"gamma", "the brightness curve of pictures and textures"},
    {"gl_affinemodels", "1: models are drawn without perspective correction"},
    {"gl_clear", "1: the screen is cleared before each frame"},
    {"gl_cshiftpercent", "how strong screen tints are, in percent"},
    {"gl_cull", "1: faces turned away are not drawn"},
    {"gl_doubleeys", "1: the player's eyes are drawn bigger"},
    {"gl_finish", "1: waits for each frame to be drawn"},
    {"gl_flashblend", "1: dynamic lights are drawn as glows instead of lighting surfaces"},
    {"gl_keeptjunctions", "1: the points that close cracks between faces are kept"},
    {"gl_nocolors", "1: players are drawn without their colours"},
    {"gl_playermip", "how many times player skins are halved"},
    {"gl_polyblend", "1: screen tints are drawn"},
    {"gl_reporttjunctions", "1: reports the points that close cracks between faces"},
    {"gl_smoothmodels", "1: models are shaded smoothly"},
    {"gl_texsort", "1: surfaces are drawn sorted by texture"},
    {"lcd_x", "the eye separation for shutter glasses (0: off)"},
    {"lcd_yaw", "the eye turn for shutter glasses"},
    {"r_capture", "1: writes every frame as a picture"},
    {"r_drawentities", "1: entities are drawn"},
    {"r_drawviewmodel", "1: the weapon in hand is drawn"},
    {"r_dynamic", "1: dynamic lights light surfaces"},
    {"r_fullbright", "1: everything is drawn fully lit"},
    {"r_interpolate", "1: models move smoothly between their frames"},
    {"r_lightmap", "1: only the light is drawn, without textures"},
    {"r_mirroralpha", "how opaque mirror surfaces are"},
    {"r_norefresh", "1: the world is not drawn"},
    {"r_novis", "1: every leaf is drawn whatever the map's visibility says"},
    {"r_shadows", "1: models cast simple shadows"},
    {"r_speeds", "1: prints the time and counts of each frame's drawing"},
    {"r_wateralpha", "how opaque water surfaces are"},
    {"scr_ofsx", "moves the view forward (for tests)"},
    {"scr_ofsy", "moves the view sideways (for tests)"},
    {"scr_ofsz", "moves the view up (for tests)"},
    {"v_centermove", "how far the player moves before the view levels itself"},
    {"v_centerspeed", "how fast the view levels itself"},
    {"v_idlescale", "how much the view sways when standing still"},
    {"v_ipitch_cycle", "how fast the standing sway tilts the view up and down"},
    {"v_ipitch_level", "how far the standing sway tilts the view up and down"},
    {"v_iroll_cycle", "how fast the standing sway rolls the view"},
    {"v_iroll_level", "how far the standing sway rolls the view"},
    {"v_iyaw_cycle", "how fast the standing sway turns the view"},
    {"v_iyaw_level", "how far the standing sway turns the view"},
    {"v_kickpitch", "how far damage tilts the view"},
    {"v_kickroll", "how far damage rolls the view"},
    {"v_kicktime", "seconds the tilt of damage lasts"},
    // sound and music
    {"cd", "cd on|off|play N|loop N|stop|pause|resume|info: the music tracks"},
    {"play", "play SOUND...: plays sounds (named under sound/) where the player stands"},
    {"playvol", "playvol SOUND VOLUME...: plays sounds at a volume from 0 to 1"},
    {"soundinfo", "the sound device's format and state"},
    {"soundlist", "lists the loaded sounds with their sizes"},
    {"stopsound", "stops every sound playing"},
    {"_snd_mixahead", "seconds of sound mixed ahead of the device"},
    {"ambient_fade", "how fast the ambient sounds of a place fade in and out"},
    {"ambient_level", "the volume of the ambient sounds of a place"},
    {"bgmbuffer", "the music's buffer size"},
    {"bgmvolume", "the music's volume, 0 to 1"},
    {"loadas8bit", "1: sounds are loaded as 8-bit samples"},
    {"nosound", "1: no sound is mixed"},
    {"precache", "1: sounds are loaded when a level starts rather than when first played"},
    {"snd_noextraupdate", "1: sound is mixed only once a frame"},
    {"snd_show", "1: prints the sounds playing"},
    {"volume", "the sound effects' volume, 0 to 1"},
    // variables: diagnostics and the rest
    {"cmdline", "the command line the program was started with"},
    {"developer", "1: prints the developer messages too"},
    {"gl_subdivide_size", "size of the pieces water and sky surfaces are cut into"},
    {"host_framerate", "a fixed time each frame stands for (0: the real time)"},
    {"host_speeds", "1: prints the time each part of a frame takes"},
    {"serverprofile", "1: prints the time the server's frames take"},
    {"temp1", "a spare variable for the game program"},
    {"gamecfg", "a variable the game program may keep settings in"},
    {"savedgamecfg", "a variable the game program may keep settings in, saved in config.cfg"},
    {"scratch1", "a spare variable for the game program"},
    {"scratch2", "a spare variable for the game program"},
    {"scratch3", "a spare variable for the game program"},
    {"scratch4", "a spare variable for the game program"},
    {"saved1", "a spare variable for the game program, saved in config.cfg"},
    {"saved2", "a spare variable for the game program, saved in config.cfg"},
    {"saved3", "a spare variable for the game program, saved in config.cfg"},
    {"saved4", "a spare variable for the game program, saved in config.cfg"},
    {"_config_com_baud", "the serial link's speed (kept for old configurations)"},
    {"_config_com_irq", "the serial link's interrupt (kept for old configurations)"},
    {"_config_com_modem", "1: the serial link is a modem (kept for old configurations)"},
    {"_config_com_port", "the serial link's port (kept for old configurations)"},
    {"_config_modem_clear", "the modem's reset string (kept for old configurations)"},
    {"_config_modem_dialtype", "the modem's dialling: T (tone) or P (pulse) (kept for old configurations)"},
    {"_config_modem_hangup", "the modem's hang-up string (kept for old configurations)"},
    {"_config_modem_init", "the modem's start-up string (kept for old configurations)"},
};

// Stands in wherever HelpFor finds no entry, so that a newly registered name shows up in `help`
// and in the reference as lacking a description instead of being left out.
constexpr const char* kNoHelp = "(no description yet)";

// The line for a name: its own, or its button's.
const char* HelpFor(std::string_view name) {
  // A copy of its own, because the first character may be changed below and a string_view gives no
  // write access to the caller's text.
  std::string key(name);
  // Maps the release half of a button to its press half: "-attack" becomes "+attack" and finds
  // "fires while held". The emptiness test comes first so that an empty name goes on to the search
  // unchanged.
  if (!key.empty() && key[0] == '-') key[0] = '+';
  // A plain walk through the table from the top, so entries may stand in any order and the first
  // one wins if a name appears twice. The cost is one pass for each lookup, which the reference
  // pays once for each row.
  for (const THelp& h : kHelp)
    if (key == h.name) return h.text;
  // Null means that the table has no entry, not that the name is unknown to the engine. Callers
  // must replace it before printing or building a string. A pointer that is found refers to a
  // string literal: it stays valid for the whole run and must not be freed.
  return nullptr;
}

// Orders names by character code, not by the alphabet of a language: "+" comes before "-", both
// before the letters, and "_" between the capitals and the small letters. So buttons lead the
// command list, and "_cl_name" stands ahead of "ambient_fade". The list is taken by value, which
// leaves the caller's own unsorted.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Collects the registered commands whose names start with the prefix, compared with case. The
// sorting at the end makes the result independent of the order in which the registry is walked, so
// the reference does not change merely because commands are registered in another order.
std::vector<std::string> CommandNames(std::string_view prefix) {
  std::vector<std::string> names;
  Cmd_ForEachCommand([&](const char* name) {
    // substr cuts at the end of a name shorter than the prefix rather than failing: for the prefix
    // "sv_" the name "sv" stays "sv" and does not match, while "sv_aim" is cut to "sv_" and does.
    // A prefix of length zero compares two empty pieces, so each name matches. The name is copied
    // into a string of its own here.
    if (std::string_view(name).substr(0, prefix.size()) == prefix) names.push_back(name);
  });
  return Sorted(names);
}

// The counterpart of CommandNames for variables, but it returns pointers to the registered records
// instead of copies of names, because callers also need the flags, the value and the default. The
// vector does not own the records, and the texts in them are replaced by Cvar_Set, so use the
// result at once and do not keep it.
std::vector<const TCvar*> Variables(std::string_view prefix) {
  std::vector<const TCvar*> vars;
  // The parameter has to stay a reference: Cvar_ForEach passes the record itself, and its address
  // is kept below. Taken by value, each pointer would refer to a copy that is gone when the call
  // returns.
  Cvar_ForEach([&](const TCvar& v) {
    if (std::string_view(v.name).substr(0, prefix.size()) == prefix) vars.push_back(&v);
  });
  // Wrapping one side in a string_view makes "<" compare the characters; two bare char pointers
  // would be compared by address. The order is the same as that of Sorted. Without this step
  // variables would come out newest first, as the registry links them.
  std::sort(vars.begin(), vars.end(), [](const TCvar* a, const TCvar* b) { return std::string_view(a->name) < b->name; });
  return vars;
}

// Lists both halves of a button, so "+attack" and "-attack" take two lines and count as two, where
// the reference gives them one row. The total therefore need not equal the number of command rows
// in the generated file.
void Cmd_List_f() {
  const std::vector<std::string> names = CommandNames(Cmd_ArgText(1));
  for (const std::string& n : names) Con_Write("%s\n", n.c_str());
  // Counts the names that matched, not all that are registered. The cast is needed because %d
  // takes an int and size() returns a wider unsigned type.
  Con_Write("%d commands\n", static_cast<int>(names.size()));
}

// Shows the current values, unlike the reference, which shows the defaults. Both take their
// variables from the same collector and so list them in the same order.
void Cvar_List_f() {
  const std::vector<const TCvar*> vars = Variables(Cmd_ArgText(1));
  // Two fixed columns come before the name: "*" for a variable saved in the configuration, "s" for
  // one whose changes are announced by the server, and a blank where a flag is off, which keeps
  // the names aligned. The value goes through Cvar_ShownText, so a secret variable such as a
  // password shows "(set)" or "(not set)"; printing its text directly would put it on the screen
  // and in a console log.
  for (const TCvar* v : vars)
    Con_Write("%s%s %s \"%s\"\n", v->archive ? "*" : " ", v->server ? "s" : " ", v->name, Cvar_ShownText(*v));
  Con_Write("%d variables\n", static_cast<int>(vars.size()));
}

// Called by a bare `help` once something has set it through Cmd_SetHelpScreen. Null means there is
// no such screen, and `help` then prints only its usage line.
TCmdHandler help_screen = nullptr;

// Brings together the description table and the registries for one name. The table gives only the
// wording; whether the name exists, and whether it is a command or a variable, is asked of the
// registries with the name as it was typed.
void Help_f() {
  // The count includes the command's own word: `help` alone is 1, `help fov` is 2 and `help a b`
  // is 3. Anything but 2 gets the usage line.
  if (Cmd_ArgCount() != 2) {
    Con_Write("help NAME : what a command or variable does (cmdlist and cvarlist list them)\n");
    // Only the bare command opens the screen; too many words, as in `help a b`, are treated as a
    // mistake and stop at the usage line. The handler is tested for null before the call because
    // setting one is optional.
    if (Cmd_ArgCount() == 1 && help_screen) help_screen();
    return;
  }
  const char* name = Cmd_ArgText(1);
  // May be null, so both printing branches below choose kNoHelp in that case. It is looked up
  // before the name is known to be registered, and the last branch does not use it.
  const char* text = HelpFor(name);
  // The order rarely matters, since Cvar_RegisterVariable refuses a name that is already a
  // command. For `help -jump` the registry is asked about "-jump" while the text comes from the
  // entry "+jump", and the line printed begins with "-jump".
  if (Cmd_IsCommand(name)) {
    Con_Write("%s: %s\n", name, text ? text : kNoHelp);
  } else if (const TCvar* v = Cvar_Lookup(name)) {
    // Adds the value in use to the description, again through Cvar_ShownText so that the text of a
    // secret variable is not revealed by asking for help on it.
    Con_Write("%s \"%s\": %s\n", name, Cvar_ShownText(*v), text ? text : kNoHelp);
  } else {
    // Reached even when the table describes the name, if nothing has registered it in this run: a
    // description alone does not make a command or variable exist.
    Con_Write("\"%s\" is no command or variable\n", name);
  }
}

// Prepares text for a cell of a Markdown table, where a bare "|" ends the cell, even between
// backquotes. "listen 0|1" becomes "listen 0\|1" and stays in one column; unescaped, the rest of
// the line would slide into the next one. The other characters are copied as they are.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += "\\|";
    else out += c;
  }
  return out;
}

// The reference in Markdown; written as bytes, so that the text stands as it
// is (printed text turns commas into periods).
std::string ConsoleDoc() {
  // Built entirely from the sorted collectors, the registered defaults and the description table,
  // with no date or current value in it. The same set of registrations and descriptions thus gives
  // the same bytes each time, which a test comparing the file with fresh output depends on.
  std::string doc =
      "# Console commands and variables\n\n"
      "Every command and variable the engine registers, with what it does. This file is\n"
      "generated: after adding or changing one, run `./kovra.sh docs` (the\n"
      "`console_doc_test` fails while it is out of date). In the console, `cmdlist` and\n"
      "`cvarlist` list them (both take the beginning of a name) and `help NAME` says\n"
      "what one does.\n\n## Commands\n\n| Command | What it does |\n|---|---|\n";
  for (const std::string& n : CommandNames("")) {
    // A command beginning with "-" gets no row of its own, so its name appears only through the
    // "+" command it belongs to.
    if (n[0] == '-') continue;  // with its "+" button
    const char* text = HelpFor(n);
    // For a button, both names are built from the "+" one: "+attack" gives "`+attack` /
    // `-attack`", with substr(1) dropping the sign. The row names the "-" half without asking
    // whether it is registered.
    std::string name = n[0] == '+' ? "`" + n + "` / `-" + n.substr(1) + "`" : "`" + n + "`";
    doc += "| " + name + " | " + Escaped(text ? text : kNoHelp) + " |\n";
  }
  // The third heading is left blank on purpose: that column holds the flags explained in the
  // sentence above the table. The rows built below must keep to these four columns in this order.
  doc += "\n## Variables\n\nA `*` marks a variable saved in `config.cfg`; `s` one whose changes the server\n"
         "announces to the players.\n\n| Variable | Default | | What it does |\n|---|---|---|---|\n";
  for (const TCvar* v : Variables("")) {
    // A variable's name never starts with "-" among the entries here, so the button mapping in
    // HelpFor plays no part and the name is looked up as it stands.
    const char* text = HelpFor(v->name);
    // The first part is made a std::string because two bare literals cannot be joined with "+". A
    // variable with both flags gives "*s", one with neither an empty cell.
    std::string flags = std::string(v->archive ? "*" : "") + (v->server ? "s" : "");
    // Uses the default and not the current text, so the player's settings and any password typed
    // in this run stay out of the file. Cvar_RegisterVariable fills in defaulttext from the
    // initial text when the record has none, before the text is replaced by a zone copy.
    doc += "| `" + std::string(v->name) + "` | `" + Escaped(v->defaulttext) + "` | " + flags + " | " +
           Escaped(text ? text : kNoHelp) + " |\n";
  }
  return doc;
}

// Checks the arguments and the file name first and builds the document only when both are
// accepted. The reference covers what is registered at the moment the command runs, so it should
// be run after all parts of the engine have registered their names.
void ConsoleDoc_f() {
  if (Cmd_ArgCount() != 2) {
    Con_Write("consoledoc FILE.md : writes the reference of every command and variable\n");
    return;
  }
  char name[FS_PATHSIZE];
  // From here on the name to use is the one in the buffer, not the argument as typed. If the check
  // refuses the argument, the command ends without building or writing anything.
  if (!FS_CheckWriteName(Cmd_ArgText(1), ".md", name, sizeof name)) return;
  const std::string doc = ConsoleDoc();
  // The length is passed along with the data, so the bytes written end with the last row and no
  // terminating zero is added. The message appears only when the write reports success. The string
  // is kept in a local because data() points into it and it must live through the call.
  if (COM_WriteFile(name, doc.data(), static_cast<int>(doc.size()))) Con_Write("wrote %s\n", name);
}

}  // namespace

// Only stores the handler; it runs later, when `help` is typed without a name. A second call
// replaces the first handler, and null takes it away again. It may be called before or after
// Cmd_SetupHelp, since the pointer is read only when the command runs.
void Cmd_SetHelpScreen(TCmdHandler open) { help_screen = open; }

// Makes the four commands known to the console. They enter the same registry that they report on,
// so they appear in `cmdlist` and in the reference, and need entries in the table like any other
// command. Commands and variables registered after this call are found too, because nothing is
// collected here.
void Cmd_SetupHelp() {
  Cmd_AddCommand("cmdlist", Cmd_List_f);
  Cmd_AddCommand("cvarlist", Cvar_List_f);
  Cmd_AddCommand("help", Help_f);
  Cmd_AddCommand("consoledoc", ConsoleDoc_f);
}
