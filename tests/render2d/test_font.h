// A 3 x 5 pixel font built in memory for the tests and the reference images: lower-case
// letters (upper case drawn the same), digits and a little punctuation, advance 4.
#pragma once

#include <cctype>
#include <cstring>
#include <vector>

#include "render2d/text2d.h"

inline std::vector<ubyte> Test_Font_Build(ubyte colour)
{
    // Each entry: the character, then its five rows of three pixels.
    static const char* const shapes[] = {
        "a.#.#.#####.##.#", "b##.#.###.#.###.", "c.###..#..#...##", "d##.#.##.##.###.",
        "e####..##.#..###", "f####..##.#..#..", "g.###..#.##.#.##", "h#.##.#####.##.#",
        "i###.#..#..#.###", "j..#..#..##.#.#.", "k#.##.###.#.##.#", "l#..#..#..#..###",
        "m#######.##.##.#", "n##.#.##.##.##.#", "o.#.#.##.##.#.#.", "p##.#.###.#..#..",
        "q.#.#.##.###..##", "r##.#.###.#.##.#", "s.###...#...###.", "t###.#..#..#..#.",
        "u#.##.##.##.####", "v#.##.##.##.#.#.", "w#.##.##.#####.#", "x#.##.#.#.#.##.#",
        "y#.##.#.#..#..#.", "z###..#.#.#..###", "0####.##.##.####", "1.#.##..#..#.###",
        "2##...#.#.#..###", "3##...#.#...###.", "4#.##.####..#..#", "5####..##...###.",
        "6.###..####.####", "7###..#.#..#..#.", "8####.#####.####", "9####.####..###.",
        "_............###", "=...###...###...", "..............#.", ":....#.....#....",
        "-......###......", ",..........#.#..", "(.#.#..#..#...#.", ").#...#..#..#.#.",
        "/..#..#.#.#..#..", "%#.#..#.#.#..#.#", "!.#..#..#.....#.",
    };
    const int records = 128 - 31;
    std::vector<ubyte> font(records * 8, 0);
    FontChar* chars = (FontChar*)font.data();
    for (int k = 1; k < records; k++)
        chars[k].xo = 4;
    for (const char* shape : shapes)
    {
        uword off = (uword)font.size();
        for (const char* p = shape + 1; *p; p++)
            font.push_back(*p == '#' ? colour : 0);
        for (char c : {shape[0], (char)toupper(shape[0])})
        {
            FontChar& fc = ((FontChar*)font.data())[(ubyte)c - 31];
            fc = {3, 5, 0, 0, 4, 0, off};
        }
    }
    return font;
}
