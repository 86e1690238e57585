// The sample world: the resource numbers the demonstration asks for, the generators that make
// every resource from the readable sources under data/world/, and the build that writes them
// with the table "sample.res" and the box "sample.box".
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

// Numbers the demonstration fetches by value.
constexpr Resource WORLD_COLOURS = 13; // palette and the four colour tables
constexpr Resource WORLD_FONT = 14;
constexpr Resource WORLD_LAMP = 11;
constexpr Resource WORLD_SHADOW = 18;
constexpr Resource WORLD_STATUE = 25;
// Made by the map compiler's and the animation packer's code from data/world/.
constexpr Resource WORLD_MAP = 17;
constexpr Resource WORLD_TEMPLATES[] = {1, 2, 4, 5, 6};
constexpr Resource WORLD_WALK = 8;

// Imported by the model importer's code from the public files of the assets folder: the robot
// (template, its walk, then its parts) and the figure moved by the captured walk.
constexpr Resource WORLD_ROBOT = 100, WORLD_ROBOT_WALK = 101; // parts from 102
constexpr Resource WORLD_MOCAP = 200, WORLD_MOCAP_WALK = 201; // parts from 202
// The robot's walk is made on the spot: its root advances this far a frame, toward its
// facing (-z), as fast as its planted foot slides back in the walk.
constexpr Scalar ROBOT_STRIDE = -16;

// Numbers of the world's own choosing.
constexpr Resource WORLD_TEX_WALLS = 30; // texture pages 30..39
constexpr Resource WORLD_TEX_FLOORS = 31;
constexpr Resource WORLD_TEX_FIGURES = 32;
constexpr Resource WORLD_SOUND_FIRST = 40; // samples 40..49
constexpr Resource WORLD_BODY_FIRST = 50;  // body parts 50..99

// The world's fixed colours.
constexpr ubyte COLOUR_FILL = 1;        // near-black of filled openings
constexpr ubyte COLOUR_LIGHT_UP = 8;    // the flicker light's colour
constexpr ubyte COLOUR_LIGHT = 15;      // light lines and the default light colour
constexpr ubyte COLOUR_BACKGROUND = 62; // the view's background

constexpr int PALETTE_HUES = 16;
constexpr int PALETTE_LEVELS = 16;
inline ubyte Palette_Colour(int hue, int level) { return (ubyte)(hue * PALETTE_LEVELS + level); }

// One resource of the world: its number, its file under the output folder, and its bytes
// (typed resources are written by their own save path instead and leave `bytes` empty).
struct WorldFile
{
    Resource r;
    std::string file; // relative to the output folder, '/' separated
    std::vector<ubyte> bytes;
};

// Reads the palette definition (see data/world/palette.txt) into g_palette; false and a
// message naming the line on a bad definition.
bool World_Read_Palette(const std::string& path, std::string* error);
// The 262912-byte colour resource: g_palette and the tables built from it.
std::vector<ubyte> World_Colour_Tables();

// Reads the glyph definition (see data/world/font.txt) and lays out a font resource.
bool World_Read_Font(const std::string& path, std::vector<ubyte>* font, std::string* error);

// Texture pages of 65536 texels: 64 x 64 tiles whose mip levels 1..3 lie at the tile's
// position scaled by 1/2^k, so a page holds 12 tiles. The palette must be loaded.
struct TileSlot
{
    int s, t; // texel of the tile's level-0 corner
};
constexpr int TILE_SIZE = 64;
constexpr int TILES_PER_PAGE = 12;
TileSlot World_Tile_Slot(int slot);
// The tiling word of a 64 x 64 tile at `slot`, for a tiled polygon.
udword World_Tile_Tiling(int slot);
struct TexturePage
{
    Resource r;
    const char* file;
    std::vector<ubyte> texels;
};
std::vector<TexturePage> World_Texture_Pages();
// Where the soft round blob of the shadow lies in the figures page (a whole 64 x 64 slot).
constexpr int BLOB_SLOT = 11;
// Slots in the figures page used by the textured body parts.
enum FigureSlot
{
    FIG_SKIN,
    FIG_TUNIC,
    FIG_LEATHER,
    FIG_MAIL,
    FIG_FUR,
    FIG_FACE,
};

// 8-bit unsigned 11025 Hz mono samples, numbered from WORLD_SOUND_FIRST.
struct Sample
{
    Resource r;
    const char* file;
    std::vector<ubyte> bytes;
};
constexpr int SAMPLE_RATE = 11025;
std::vector<Sample> World_Samples();

// The parts, saved as "Part" link files under `dir` (the table in memory must already name
// the texture files, so the parts' references link to them). Each entry gets its number.
struct PartFile
{
    Resource r;
    std::string file;
};
bool World_Save_Parts(const std::string& dir, std::vector<PartFile>* saved, std::string* error);

// The folder of the public models and motion (../shared/assets beside the checkout).
std::string World_Assets_Dir();
// The imported figures, written under `stage`/world (the palette and tables loaded, the
// in-memory table naming what the links need).
bool World_Import_Figures(const std::string& assets, const std::string& stage,
                          std::vector<PartFile>* made, std::string* error);

// Builds the whole world into `outDir` from the sources in `dataDir` (palette.txt, font.txt,
// sample.cells, figures.txt) and the public files in `assetsDir`. Progress lines go to
// stdout; on failure nothing of this run is left behind and `error` says why.
bool World_Build(const std::string& dataDir, const std::string& outDir, std::string* error,
                 const std::string& assetsDir = World_Assets_Dir());
