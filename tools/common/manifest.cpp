/*
 * Turns the line-based descriptions of alias models and sprites into in-memory models, loading the
 * images and meshes they name as it goes. The reader splits a file into numbered word lists, and
 * both parsers walk these in file order, choosing a branch by the first word and the word count.
 * The alias parser carries state from line to line: the first image fixes the skin size and the
 * first mesh fixes the vertex and triangle tables, so the order of lines matters. Content errors
 * leave the loops with the description's path and line number in front.
 */
#include "common/manifest.h"

#include <filesystem>
#include <sstream>

#include "common/cli.h"

// Numbers count blank and comment lines too, so they match what an editor shows. Lines without
// words are dropped, which is why the parsers may read words[0] unchecked.
std::vector<TManifestLine> Manifest_Read(const std::string& path) {
  TBytes text = Content_ReadFile(path);
  std::istringstream in(std::string(text.begin(), text.end()));
  std::vector<TManifestLine> lines;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    // The cut is at the first '#' wherever it stands, so a file name cannot contain one.
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    TManifestLine l;
    l.number = number;
    // Extraction splits at any whitespace, so a carriage return at the end of a line does not
    // stick to the last word. There is no quoting: a file name with a blank becomes two words.
    for (std::string w; words >> w;) l.words.push_back(w);
    if (!l.words.empty()) lines.push_back(l);
  }
  return lines;
}

std::string Manifest_Path(const std::string& folder, const std::string& file) {
  // Plain joining, so the folder must be empty or end in '/', as Manifest_Folder returns it.
  return file.starts_with('/') ? file : folder + file;
}

std::string Manifest_Folder(const std::string& path) {
  // "models/a.txt" gives "models/", and "a.txt" gives "".
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

namespace {

std::string Stem(const std::string& file) { return std::filesystem::path(file).stem().string(); }

TAnimSync ParseSync(const std::string& word) {
  if (word == "random") return TAnimSync::Random;
  if (word == "synchronised" || word == "sync") return TAnimSync::Synchronised;
  Content_Fail("sync is \"random\" or \"synchronised\", not \"%s\"", word.c_str());
}

// Converts a mesh from y-up (forward -z) to the engine's z-up (forward +x).
void ToZUp(TObjMesh& mesh) {
  // Up (0,1,0) becomes (0,0,1) and forward (0,0,-1) becomes (1,0,0). This is a pure rotation
  // without mirroring, so the triangles keep their winding.
  for (TMeshVec& p : mesh.positions) p = {-p[2], -p[0], p[1]};
}

// The minimum counts the directive word itself: 3 for a group means an interval and at least one
// file.
void Need(const TManifestLine& l, size_t min, const char* form) {
  if (l.words.size() < min) Content_Fail("expected: %s", form);
}

}  // namespace

TAliasModel Manifest_AliasModel(const std::string& path, const TPalette& pal) {
  std::string dir = Manifest_Folder(path);
  TAliasModel model;
  bool yup = false;
  float scale = 1.0f;
  TObjMesh first;
  std::vector<int> vertexmap;
  bool haveMesh = false;
  TMapOptions opt;  // skins are opaque
  // A skin image, checked at the line that names it.
  auto loadSkin = [&](const std::string& file) {
    return Content_InFile(file, [&] {
      TIndexed img = Image_ToIndexed(Image_Load(file), pal, opt);
      // Width 0 stands for "no image yet". The size check refuses widths of 0 or less, so this
      // branch is taken for one accepted image and later ones are compared with it.
      if (model.skinwidth == 0) {  // the first image sets the size
        Alias_CheckSkinSize(img.width, img.height);
        model.skinwidth = img.width;
        model.skinheight = img.height;
      } else if (img.width != model.skinwidth || img.height != model.skinheight) {
        Content_Fail("skin of %dx%d: the first skin is %dx%d, and every skin has its size", img.width, img.height,
                     model.skinwidth, model.skinheight);
      }
      return img;
    });
  };
  auto loadMesh = [&](const std::string& file) {
    return Content_InFile(Manifest_Path(dir, file), [&] {
      TObjMesh mesh = Obj_Load(Manifest_Path(dir, file));
      if (yup) ToZUp(mesh);
      for (TMeshVec& p : mesh.positions)
        for (float& c : p) c *= scale;
      if (!haveMesh) {
        if (model.skins.empty()) {
          // Without a skin line the material's image is the skin.
          if (mesh.skin.empty())
            Content_Fail("no skin: the skins come before the frames, or the mesh's material names one (map_Kd)");
          TAliasSkin skin;
          // The material's image is looked for beside the mesh, not beside the description: with
          // dir "m/", file "run/a.obj" and image "a.png" the path is "m/run/a.png".
          skin.images.push_back(loadSkin(Manifest_Path(Manifest_Folder(Manifest_Path(dir, file)), mesh.skin)));
          model.skins.push_back(std::move(skin));
        }
        first = mesh;
        // Texture positions are turned into texels here, so the skin size must already be set by a
        // skin line or by the block above.
        vertexmap = Alias_TopologyFromObj(first, model);
        haveMesh = true;
      }
      return mesh;
    });
  };
  // Needs loadMesh to have run before, since that fills first and vertexmap. The first mesh is
  // compared with its own copy and passes.
  auto pose = [&](const TObjMesh& mesh, const std::string& file, const std::string& name) {
    return Content_InFile(Manifest_Path(dir, file), [&] { return Alias_PoseFromObj(first, mesh, vertexmap, name); });
  };
  for (const TManifestLine& l : Manifest_Read(path)) {
    try {
      const std::string& d = l.words[0];
      if (d == "skin" || d == "skingroup") {
        TAliasSkin skin;
        size_t at = 1;
        if (d == "skingroup") {
          Need(l, 3, "skingroup INTERVAL FILE.png...");
          skin.group = true;
          skin.interval = Tool_ParseFloat(l.words[1], "interval");
          at = 2;
        } else if (l.words.size() != 2) {
          Content_Fail("expected: skin FILE.png");
        }
        for (; at < l.words.size(); at++) skin.images.push_back(loadSkin(Manifest_Path(dir, l.words[at])));
        model.skins.push_back(std::move(skin));
      } else if (d == "frame") {
        if (l.words.size() != 3) Content_Fail("expected: frame NAME FILE.obj");
        TObjMesh mesh = loadMesh(l.words[2]);
        TAliasFrame f;
        f.poses.push_back(pose(mesh, l.words[2], l.words[1]));
        model.frames.push_back(std::move(f));
      } else if (d == "group") {
        Need(l, 3, "group INTERVAL [NAME=]FILE.obj...");
        TAliasFrame f;
        f.group = true;
        f.interval = Tool_ParseFloat(l.words[1], "interval");
        for (size_t k = 2; k < l.words.size(); k++) {
          std::string word = l.words[k], name = word, file = word;
          // "run1=a/b.obj" gives the pose name "run1" and the file "a/b.obj"; a bare "a/b.obj" is
          // named "b".
          if (auto eq = word.find('='); eq != std::string::npos) {
            name = word.substr(0, eq);
            file = word.substr(eq + 1);
          } else {
            name = Stem(file);
          }
          TObjMesh mesh = loadMesh(file);
          f.poses.push_back(pose(mesh, file, name));
        }
        model.frames.push_back(std::move(f));
      } else if (d == "flags" && l.words.size() == 2) {
        model.flags = Tool_ParseInt(l.words[1], "flags");
      } else if (d == "sync" && l.words.size() == 2) {
        model.synctype = ParseSync(l.words[1]);
      } else if (d == "eye" && l.words.size() == 4) {
        for (int i = 0; i < 3; i++) model.eyeposition[i] = Tool_ParseFloat(l.words[1 + i], "eye position");
      } else if (d == "up" && l.words.size() == 2 && (l.words[1] == "y" || l.words[1] == "z")) {
        // The first mesh has already been converted by now. A later change would put the poses of
        // one model into different spaces; the same holds for the scale below.
        if (haveMesh) Content_Fail("\"up\" comes before the frames");
        yup = l.words[1] == "y";
      } else if (d == "scale" && l.words.size() == 2) {
        if (haveMesh) Content_Fail("\"scale\" comes before the frames");
        scale = Tool_ParseFloat(l.words[1], "scale");
      } else {
        Content_Fail("unknown or malformed directive \"%s\"", d.c_str());
      }
    } catch (const TUsage&) {
      // Usage errors go on as they are, without the path and line that the next handler puts in
      // front.
      throw;
    } catch (const ContentError& e) {
      Content_Fail("%s:%d: %s", path.c_str(), l.number, e.what());
    }
  }
  return model;
}

TSpriteModel Manifest_Sprite(const std::string& path, const TPalette& pal) {
  std::string dir = Manifest_Folder(path);
  TSpriteModel sprite;
  TMapOptions opt;
  opt.alpha = true;
  auto load = [&](const std::string& file) {
    return Content_InFile(Manifest_Path(dir, file), [&] {
      TSpriteImage f;
      f.image = Image_ToIndexed(Image_Load(Manifest_Path(dir, file)), pal, opt);
      Sprite_CheckFrameSize(f.image.width, f.image.height);
      // The default origin centres the image: 64x32 gives -32 and 16. Odd sizes round toward zero,
      // so 5x5 gives -2 and 2.
      f.originx = -f.image.width / 2;
      f.originy = f.image.height / 2;
      return f;
    });
  };
  for (const TManifestLine& l : Manifest_Read(path)) {
    try {
      const std::string& d = l.words[0];
      if (d == "type" && l.words.size() == 2) {
        // The index found here is cast to TSpriteType, so the order must follow the values 0 to 4
        // of that enum.
        static const char* kinds[] = {"upright", "facing-upright", "parallel", "oriented", "parallel-oriented"};
        int found = -1;
        for (int i = 0; i < 5; i++)
          if (l.words[1] == kinds[i]) found = i;
        if (found < 0) Content_Fail("type is upright, facing-upright, parallel, oriented or parallel-oriented");
        sprite.type = static_cast<TSpriteType>(found);
      } else if (d == "sync" && l.words.size() == 2) {
        sprite.synctype = ParseSync(l.words[1]);
      } else if (d == "beam" && l.words.size() == 2) {
        sprite.beamlength = Tool_ParseFloat(l.words[1], "beam length");
      } else if (d == "frame" && (l.words.size() == 2 || l.words.size() == 4)) {
        TSpriteEntry e;
        e.frames.push_back(load(l.words[1]));
        if (l.words.size() == 4) {
          e.frames[0].originx = Tool_ParseInt(l.words[2], "origin x");
          e.frames[0].originy = Tool_ParseInt(l.words[3], "origin y");
        }
        sprite.entries.push_back(std::move(e));
      } else if (d == "group" && l.words.size() >= 3) {
        TSpriteEntry e;
        e.group = true;
        // The description has one duration for the whole group, but the encoder wants one per
        // frame, so it is repeated. Whether it is above 0 is checked at encoding.
        float duration = Tool_ParseFloat(l.words[1], "duration");
        for (size_t k = 2; k < l.words.size(); k++) {
          e.frames.push_back(load(l.words[k]));
          e.durations.push_back(duration);
        }
        sprite.entries.push_back(std::move(e));
      } else {
        Content_Fail("unknown or malformed directive \"%s\"", d.c_str());
      }
    } catch (const TUsage&) {
      throw;
    } catch (const ContentError& e) {
      Content_Fail("%s:%d: %s", path.c_str(), l.number, e.what());
    }
  }
  return sprite;
}
