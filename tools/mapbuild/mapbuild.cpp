// mapbuild: compiles the text description of a map into a stored map, a "Map" link file
// whose texture references are linked by resource file name.
//   mapbuild description.cells out-file
#include <cstdio>
#include <cstring>

#include "mapcompile.h"
#include "render3d/map.h"
#include "services/args.h"
#include "services/services.h"

namespace {

// The text is printed whole in two places: on stdout when help is asked for, and on stderr after
// the message about a bad command line.
const char* const s_usage =
    "usage: mapbuild [-h] description output\n"
    "Compiles a map description (text) into a stored map (a \"Map\" link file).\n"
    "\n"
    "The description is read line by line; '#' starts a comment, words are separated by\n"
    "spaces and a word in double quotes may hold spaces. Coordinates are whole world units\n"
    "within +-65535, y up.\n"
    "\n"
    "  surface NAME [texture=FILE] [tile=W,H,X,Y] [scale=N[/D]] [shift=S,T] [colour=C] [nomip]\n"
    "      How a face looks. FILE is the texture page's resource file name as the resource\n"
    "      table names it. The texture repeats inside the tile of W x H texels (powers of two)\n"
    "      at X,Y in the page (default the whole page), at N/D texels per world unit (default\n"
    "      1), shifted by S,T texels. C is the palette colour of a fill (default 7); a surface\n"
    "      without a texture is a Gouraud-shaded colour fill. A mip-mapped tile needs sizes of\n"
    "      8 or more and offsets in steps of 8; nomip never mip-maps the face.\n"
    "\n"
    "  cell NAME [box X0 Y0 Z0 X1 Y1 Z1]\n"
    "      corner X Y Z             a corner of a convex solid (without box; 4 to 64 corners)\n"
    "      faces SURFACE            the surface of every face\n"
    "      floor|ceiling|west|east|south|north SURFACE\n"
    "                               the surface of the faces whose outward normal points\n"
    "                               mostly down, up, to -x, +x, -z or +z\n"
    "  end\n"
    "      A convex room: a box, or the solid whose corners are listed (slanted floors and\n"
    "      ceilings, ramps). Every corner listed must be a corner of the solid.\n"
    "\n"
    "  opening A B [rect X0 Y0 Z0 X1 Y1 Z1 | poly X Y Z X Y Z X Y Z ...]\n"
    "          [closed] [filled] [fullclip] [surface=NAME]\n"
    "      An opening between cells A and B on a face they share: the whole shared face, a\n"
    "      rectangle flat along one axis, or a convex polygon. closed: never passed; filled:\n"
    "      always drawn as a plain fill in colour 1 (neither a texture nor a surface colour\n"
    "      shows); fullclip: the neighbour gets all of the cell's screen rectangle.\n"
    "\n"
    "  repeat VAR FROM TO\n"
    "  endrepeat\n"
    "      The lines between are read once for each VAR from FROM to TO, every {expression}\n"
    "      in them replaced by its value: whole numbers and VAR with + - * / (truncating)\n"
    "      and parentheses, e.g. \"cell c{i} box 0 0 {64 * i} 96 96 {64 * i + 64}\" and\n"
    "      \"opening c{i - 1} c{i}\". Repeats do not nest.\n"
    "\n"
    "The compiler splits faces around their openings into convex walls, winds every polygon\n"
    "clockwise seen from inside, shares vertices, pairs the two windows of each opening and\n"
    "flags each window side with the wall that borders it. It refuses a cell that is not\n"
    "convex or overlaps another, an opening not on a face both cells share, an unpaired\n"
    "opening (one that reaches beyond the other cell's face) and coordinates beyond +-65535.\n"
    "A doorway through a thick wall is best a small cell of its own: its jambs are then walls\n"
    "that cast shadows and stop the camera.\n"
    "\n"
    "A map with very many textured walls needs more link memory: raise -resDBMem in\n"
    "engine.set in the current directory.\n";

// Passed to the compiler as its progress callback. A call comes before each item is handled, so
// done runs from 0 to total - 1 and the last line printed never says "total of total".
void Show_Progress(const char* step, size_t done, size_t total)
{
    // Small maps stay silent. With 1024 items, lines appear at 0, 256, 512 and 768; with 1023,
    // none do.
    if (total >= 1024 && done % 256 == 0)
        fprintf(stderr, "mapbuild : %s %zu of %zu\n", step, done, total);
}

} // namespace

// The exit code is 0 for a stored map or for help, 1 when compiling or saving failed, and 2 for a
// bad command line, so a build script can tell the cases apart.
int main(int argc, char** argv)
{
    const char* files[2] = {nullptr, nullptr};
    int numFiles = 0;
    for (int i = 1; i < argc; i++)
    {
        // Arguments are handled in order, so help wins over a later mistake but not over an
        // earlier one: "-x -h" ends with 2.
        if (strcmp(argv[i], "-h") == 0)
        {
            fputs(s_usage, stdout);
            return 0;
        }
        // The count is tested before the name is stored, so a third name is refused instead of
        // being written past the end of files. A leading dash is refused too, so a file name that
        // starts with one must be given with a directory, as in ./-map.
        if (argv[i][0] == '-' || numFiles == 2)
        {
            fprintf(stderr, "mapbuild : unknown argument %s\n%s", argv[i], s_usage);
            return 2;
        }
        files[numFiles++] = argv[i];
    }
    if (numFiles != 2)
    {
        fprintf(stderr, "mapbuild : wants a description and an output file\n%s", s_usage);
        return 2;
    }

    // The link memory for the texture references is a setting, as in the engine.
    Args_Load_Settings("engine.set");
    // Startup follows the loading of the settings, since the link memory is sized by one of them,
    // and comes before the compile, whose save step uses the resource database.
    Services_Startup();
    Args_Free_Memory();
    mapbuild::MapError err;
    MapImage image;
    // The image is kept so that its counts can be printed below. It and the error own their
    // memory, so both can still be read after the services are shut down on the next line.
    bool ok = MapBuild_Compile_File(files[0], files[1], &err, Show_Progress, &image);
    Services_Shutdown();
    if (!ok)
    {
        // A line number of 0 marks a failure that belongs to no line of the description, such as
        // an unreadable file, a map that is too large or a failed save.
        if (err.line > 0)
            fprintf(stderr, "mapbuild : %s(%d) : %s\n", files[0], err.line, err.message.c_str());
        else
            fprintf(stderr, "mapbuild : %s : %s\n", files[0], err.message.c_str());
        return 1;
    }
    // The image begins with its Map header, and the counts in it are plain numbers, so they can be
    // read without resolving any of the offsets beside them.
    const Map* map = (const Map*)image.bytes.data();
    printf("mapbuild : %s compiled into %s : %d cells, %d walls, %d windows, %d vertices\n",
           files[0], files[1], map->numCells, map->numWalls, map->numWindows, map->numVerts);
    return 0;
}
