// The entry point; the whole program lives in run_main so that tests and
// fuzz targets can run it in-process.
#include "driver/driver.h"

int main(int argc, char** argv) { return zalx::run_main(argc, argv); }
