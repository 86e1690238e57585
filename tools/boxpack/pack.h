// The box packer's work, apart from its main so that tests can run it: packs the resources of
// a ".res" table into one ".box" file for delivery.
#pragma once

// Runs boxpack with a command line; returns the program's exit status (0 packed, 1 a file of
// the table cannot be packed or the box cannot be written, 2 a bad command line).
int Boxpack_Main(int argc, char** argv);
