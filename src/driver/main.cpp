// The entry point; the whole program lives in run_main so that tests and
// fuzz targets can run it in-process. Closing standard output here is the
// last chance to see a write to it fail.
#include <cstdio>

#include "driver/driver.h"

int main(int argc, char** argv) {
  int status = zalx::run_main(argc, argv);
  if (std::fclose(stdout) != 0) status = 1;
  return status;
}
