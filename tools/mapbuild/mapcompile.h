// The map compiler: a map's text description in, a stored map out ("Map" link file, its
// texture references linked by resource file name). It does what the engine assumes of a
// map: convex cells, walls split around openings, clockwise corners, unit normals facing in,
// shared vertices, paired windows, test walls first and the window corners' wall flags.
#pragma once

#include <string>
#include <vector>

#include "mapdesc.h"
#include "platform/types.h"

// A resource reference of the image: the offset of its 32-bit number and the file it names.
struct MapLink
{
    udword offset;
    std::string name;
};

// A compiled map: its records as stored, pointer fields holding offsets from the start.
struct MapImage
{
    std::vector<ubyte> bytes;
    std::vector<MapLink> links;
};

// Called now and then during a long compile: what is being done and how far it is.
typedef void (*MapBuildProgress)(const char* step, size_t done, size_t total);

// Compiles a description; false with the fault and its line (0 when it has none).
bool MapBuild_Compile(const char* text, size_t size, MapImage* out, mapbuild::MapError* err,
                      MapBuildProgress progress = nullptr);
// Writes the image as a link file of type RES_TYPE_MAP at `path`, through a temporary that is
// renamed once complete. Needs the services layer; false with the reason otherwise.
bool MapBuild_Save(const MapImage& image, const char* path, std::string* why);
// Reads the text file at `textPath`, compiles it and saves the map at `outPath`; the image
// is kept in `image` when one is given.
bool MapBuild_Compile_File(const char* textPath, const char* outPath, mapbuild::MapError* err,
                           MapBuildProgress progress = nullptr, MapImage* image = nullptr);
