// boxpack: packs the resources of a ".res" table into one ".box" file for delivery.
//   boxpack [-partial] table.res [out.box]
// Every resource is stored as its ready image: typed ones with their references already
// holding the table's numbers and without their link block. The box gets the table's name
// with the extension "box" unless another is given. "-h" tells more.
#include "pack.h"

int main(int argc, char** argv) { return Boxpack_Main(argc, argv); }
