/*
 * Runs the packing command from its arguments to its exit code. The table's text is first scanned
 * here, so a bad one gives a one-line message, and only then does the engine load it from the
 * table's own folder. Every resource is tested before anything is written: problems stop the run,
 * or with -partial their entries are emptied. The box is written to a temporary path and put in
 * place by Out_Commit. The result is 0 for success, 1 for a failure and 2 for a wrong command
 * line.
 */
#include "pack.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/pc/dosfile.h"
#include "platform/pc/outfile.h"
#include "platform/pc/pcsys.h"
#include "services/path.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "services/safe.h"
#include "services/services.h"

namespace {

namespace fs = std::filesystem;

const char USAGE[] =
    "usage: boxpack [-partial] table.res [out.box]\n"
    "  Packs every resource of a \".res\" table into one \".box\" file, by default the table's\n"
    "  name with the extension \"box\". The table's names resolve as they do for the engine\n"
    "  running in the table's folder: a relative root and relative file names start there.\n"
    "  -partial  pack what there is: a file that is missing leaves its entry empty\n"
    "  -h        this text\n";

int Bad_Command(const char* what, const char* arg)
{
    fprintf(stderr, "boxpack: %s %s\n%s", what, arg, USAGE);
    return 2;
}

// The box being written, removed should a fatal stop end the program half way.
std::string tempBox;
// Takes no arguments because it is registered as a release function, so it finds the path in
// tempBox. An empty path means there is nothing to remove.
void Remove_Temp_Box()
{
    if (!tempBox.empty())
        std::remove(tempBox.c_str());
}

// Why resource r cannot be packed, or empty when it can.
std::string Problem(Resource r)
{
    // Names in the table are relative to the current folder, so Boxpack_Main has to have entered
    // the table's folder and loaded the table before this is called.
    char expanded[RES_PATH_SIZE];
    Resource_Expand_Path(expanded, g_resData[r].filename);
    FILE* fp = Resource_Try_Open(r, "rb");
    // A directory and a missing file both end here; the second test only picks the right words.
    if (!fp)
        return std::string(expanded) + (Dos_Is_Dir(expanded) ? " is a directory" : " is missing");
    // Measures the file by seeking to its end, then rewinds for the type test below.
    fseek(fp, 0, SEEK_END);
    long length = ftell(fp);
    fseek(fp, 0, SEEK_SET);
    const char* ext = Path_Ext(expanded);
    // A ".tex" file counts as plain data whatever it contains, and its type is not even read.
    bool typed = !Path_Same_Name(ext, ".tex") && ResDB_File_Type(fp) != 0;
    dword image = typed ? ResDB_File_Size(fp) : 0;
    Dos_Close(fp);
    const ResData& d = g_resData[r];
    // A link file's trailer is read from its end: only the whole file is that resource.
    if (typed && d.offset != 0)
        return std::string(expanded) + " is a link file, a whole file: offset " +
               std::to_string(d.offset) + ", not 0";
    // Three sizes are accepted: -1, the image's size and the file's length. For a file of 1000
    // bytes with an image of 900, the table may say -1, 900 or 1000, but not 950.
    if (typed && d.size != -1 && d.size != image && (long)d.size != length)
        return std::string(expanded) + " is a link file, a whole file: size " +
               std::to_string(d.size) + ", not -1 or " + std::to_string(length);
    // An offset equal to the length passes: it leaves an empty rest.
    if (d.offset > length)
        return std::string(expanded) + " holds " + std::to_string(length) + " bytes: offset " +
               std::to_string(d.offset) + " lies beyond its end";
    // Added in 64 bits because two large 32-bit values could overflow. Offset 100 and size 50 in a
    // file of 120 bytes are refused with "not 150". A size of -1 skips this test.
    if (d.size >= 0 && (long long)d.offset + d.size > length)
        return std::string(expanded) + " holds " + std::to_string(length) + " bytes, not " +
               std::to_string((long long)d.offset + d.size);
    // Packing a link file adds the files it refers to, which must be there too.
    FILE* link = ResDB_Open_Link(expanded);
    std::string why;
    char name[RES_PATH_SIZE];
    // Stops at the first reference that cannot be opened, as one reason is enough to refuse the
    // resource. Without a link file the loop does not run.
    while (link && why.empty() && ResDB_Next_Link(name, link))
    {
        char file[RES_PATH_SIZE];
        Resource_Expand_Path(file, name);
        // Directories are ruled out first, since on some systems fopen succeeds on them.
        FILE* ref = Dos_Is_Dir(file) ? nullptr : Dos_Open(file, "rb");
        if (ref)
            Dos_Close(ref);
        else
            why = std::string("it refers to ") + name + ", and " + file + " is missing";
    }
    if (link)
        Dos_Close(link);
    return why;
}

// The table's text as the engine reads it: blank-separated words and signed 32-bit numbers,
// counting lines; the text ends at a zero byte.
struct TableScan
{
    std::string text;
    size_t at = 0;
    int line = 1;

    static bool Blank(char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    }
    // The line count moves only here, so after a word has been read, line is still the line that
    // word stands on.
    void Skip()
    {
        for (; at < text.size() && Blank(text[at]); at++)
            line += text[at] == '\n';
    }
    bool End()
    {
        Skip();
        return at >= text.size();
    }
    // Returns an empty string at the end of the text, which callers use as their sign of a missing
    // word.
    std::string Word()
    {
        Skip();
        size_t from = at;
        while (at < text.size() && !Blank(text[at]))
            at++;
        return text.substr(from, at - from);
    }
    // Moves on only when the character matches.
    bool Literal(char c)
    {
        Skip();
        if (at >= text.size() || text[at] != c)
            return false;
        at++;
        return true;
    }
    bool Number(long long* v)
    {
        Skip();
        // Takes one optional sign: the first test sees '+' or '-', and the second steps over it
        // and is true for '-' alone. For "5" nothing is consumed.
        bool neg = at < text.size() && (text[at] == '+' || text[at] == '-') && text[at++] == '-';
        if (at >= text.size() || text[at] < '0' || text[at] > '9')
            return false;
        long long x = 0;
        // Testing after each digit keeps x from overflowing however long the number is. The bound
        // lets 2147483648 through, because with a minus sign it is a valid value.
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; at++)
            if ((x = x * 10 + (text[at] - '0')) > 0x80000000LL)
                return false;
        *v = neg ? -x : x;
        // Without the minus sign 2147483648 is too large and is refused here.
        return *v <= 0x7FFFFFFFLL;
    }
};

// Why `table` is no resource table the engine can read, or empty: its own name, a
// "root : path" line, then entries "NUMBER : FILE OFFSET SIZE". The engine would stop with a
// framed message; a packer says it in a line.
std::string Not_A_Table(const fs::path& table, const std::string& name)
{
    FILE* fp = fopen(table.string().c_str(), "rb");
    if (!fp)
        return "it cannot be read";
    TableScan sc;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, fp)) > 0;)
        sc.text.append(buf, n);
    fclose(fp);
    // Cuts the text at its first zero byte; strnlen keeps the search within the text if there is
    // none.
    sc.text.resize(strnlen(sc.text.c_str(), sc.text.size()));
    std::string first = sc.Word();
    if (first.empty())
        return "it is empty, where its own name " + name + " should come first";
    if (!Path_Same_Name(first.c_str(), name.c_str()))
    {
        // Shows at most 16 bytes, with unprintable ones as hex, so that a binary file given by
        // mistake does not upset the terminal.
        std::string shown;
        for (size_t i = 0; i < first.size() && i < 16; i++)
        {
            unsigned char c = (unsigned char)first[i];
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += c >= 0x20 && c < 0x7F ? std::string(1, (char)c) : std::string(hex);
        }
        return "its first word is \"" + shown + "\", not its own name " + name;
    }
    // Compares four characters and not a word, because "root:" without a blank before the colon
    // would otherwise be read as one word.
    sc.Skip();
    bool root = Path_Same_Name(sc.text.substr(sc.at, 4).c_str(), "root");
    if (root)
        sc.at += 4;
    if (!root || !sc.Literal(':') || sc.End())
        return "its name is not followed by a \"root : path\" line";
    const size_t longest = RES_PATH_SIZE - 1;
    if (sc.Word().size() > longest)
        return "its root path on line " + std::to_string(sc.line) + " is longer than " +
               std::to_string(longest) + " characters";
    while (!sc.End())
    {
        // Taken before the entry is read: an entry may run over several lines, and the message
        // should name its first.
        int line = sc.line;
        long long r, offset, size;
        std::string file;
        // The order of the tests is the order of the text, as each one consumes its part. "12 :
        // lo.tex 0 -1" gives number 12, file lo.tex, offset 0 and size -1.
        if (!sc.Number(&r) || !sc.Literal(':') || (file = sc.Word()).empty() ||
            !sc.Number(&offset) || !sc.Number(&size))
            return "line " + std::to_string(line) +
                   " does not parse (an entry is NUMBER : FILE OFFSET SIZE)";
        if (file.size() > longest)
            return "the file name on line " + std::to_string(line) + " is longer than " +
                   std::to_string(longest) + " characters";
        if (r < 0)
            return "line " + std::to_string(line) + " gives the resource number " +
                   std::to_string(r);
        if (offset < 0 || size < -1)
            return "line " + std::to_string(line) + " gives a bad offset or size";
    }
    return "";
}

// Returns to the starting folder on whichever path Boxpack_Main leaves. The form with an error
// code is used so that the destructor does not throw.
struct CwdGuard
{
    fs::path old = fs::current_path();
    ~CwdGuard()
    {
        std::error_code ec;
        fs::current_path(old, ec);
    }
};

} // namespace

int Boxpack_Main(int argc, char** argv)
{
    bool partial = false;
    std::vector<const char*> names;
    for (int i = 1; i < argc; i++)
    {
        const char* a = argv[i];
        if (!strcmp(a, "-h") || !strcmp(a, "--help"))
        {
            // Help ends the run at once, even if later arguments are wrong.
            fputs(USAGE, stdout);
            return 0;
        }
        if (!strcmp(a, "-partial"))
            partial = true;
        else if (a[0] == '-')
            return Bad_Command("unknown option", a);
        else if (names.size() == 2)
            return Bad_Command("one name too many:", a);
        else
            names.push_back(a);
    }
    if (names.empty())
        return Bad_Command("no table given;", "name one");

    std::error_code ec;
    // Both names are made absolute while the caller's folder is still current; after the change of
    // folder below, a relative name would mean another file.
    fs::path table = fs::absolute(names[0], ec);
    fs::path box = names.size() == 2 ? fs::absolute(names[1], ec) : table;
    if (names.size() == 1)
        box.replace_extension(".box");
    std::string tableName = table.filename().string();
    if (tableName.size() >= PATH_SIZE - 4)
        return Bad_Command("table name too long:", names[0]);
    if (box.string().size() >= PATH_SIZE - 4)
        return Bad_Command("box name too long:", box.string().c_str());
    if (!fs::is_regular_file(table, ec))
    {
        fprintf(stderr, "boxpack: no table %s\n", table.string().c_str());
        return 1;
    }
    std::string notTable = Not_A_Table(table, tableName);
    if (!notTable.empty())
    {
        fprintf(stderr, "boxpack: %s is not a resource table: %s\n", table.string().c_str(),
                notTable.c_str());
        return 1;
    }
    std::string why;
    // Asked before the resources are examined, so a box that cannot be replaced is reported early.
    if (!Out_Replaceable(box.string(), &why))
    {
        fprintf(stderr, "boxpack: %s\n", why.c_str());
        return 1;
    }

    // The engine runs in the table's folder: names in the table are read from there.
    CwdGuard cwd;
    fs::current_path(table.parent_path(), ec);
    if (ec)
    {
        fprintf(stderr, "boxpack: cannot enter %s (%s)\n", table.parent_path().string().c_str(),
                ec.message().c_str());
        return 1;
    }

    Services_Startup();
    // The bare file name is enough because the table's folder is now the current one.
    Resource_Init_Text(tableName.c_str());
    dword count = 0;
    std::vector<std::string> problems;
    for (Resource r = 1; r < g_numResources; r++)
    {
        // An entry without a file name is unused, so it is neither tested nor counted.
        if (!g_resData[r].filename)
            continue;
        count++;
        std::string why = Problem(r);
        // Collects every problem as a finished string, so the whole list is reported in one run
        // and outlives Services_Shutdown.
        if (!why.empty())
            problems.push_back(std::to_string(r) + " : " + g_resData[r].filename + " (" + why +
                               ")");
    }
    if (!problems.empty() && !partial)
    {
        Services_Shutdown();
        fprintf(stderr,
                "boxpack: %zu of the %d resources of %s cannot be packed (names are read from "
                "%s):\n",
                problems.size(), count, table.string().c_str(),
                table.parent_path().string().c_str());
        for (const std::string& p : problems)
            fprintf(stderr, "  %s\n", p.c_str());
        fprintf(stderr, "boxpack: nothing written; -partial packs what there is\n");
        return 1;
    }

    // What cannot be packed goes as a deleted entry, so nothing stops half way.
    for (Resource r = 1; r < g_numResources && partial; r++)
        if (g_resData[r].filename && !Problem(r).empty())
        {
            // The name is freed and set to null, the same state the loop above skips as unused.
            // The problem list holds its own copies of the names.
            Safe_Free(g_resData[r].filename);
            g_resData[r].filename = nullptr;
        }
    printf("boxpack: packing %d resources of %s\n", count, table.string().c_str());
    // Brings the line out now, ahead of anything the packing itself may print or a fatal stop.
    fflush(stdout);
    // Set before the release function is registered and before the box is written, so a stop at
    // any later point finds the path.
    tempBox = Out_Temp(box.string());
    Pc_Add_Release(Remove_Temp_Box);
    bool ok = Resource_Save_Box(tempBox.c_str());
    // Saved at once, because Services_Shutdown may change errno before Out_Commit can report it.
    int err = ok ? 0 : errno;
    Services_Shutdown();
    ok = Out_Commit(box.string(), ok, err, &why);
    // The temporary file is dealt with by now, so a later release call has to find nothing to
    // remove.
    tempBox.clear();
    if (!ok)
    {
        fprintf(stderr, "boxpack: %s\n", why.c_str());
        return 1;
    }
    if (problems.empty())
        printf("boxpack: %d resources packed into %s\n", count, box.string().c_str());
    else
    {
        // Reached with problems only under -partial. Of 10 resources with 2 problems, 8 are
        // reported as packed and 2 as left empty, and the result is still 0.
        printf("boxpack: %zu of %d resources packed into %s, %zu left empty:\n",
               count - problems.size(), count, box.string().c_str(), problems.size());
        for (const std::string& p : problems)
            printf("  %s\n", p.c_str());
    }
    return 0;
}
