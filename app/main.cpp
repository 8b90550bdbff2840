/*
 * Hands the whole process to run_program, which ends it through quick_exit.
 */
#include "app/lifecycle.h"

int main(int argc, char** argv) {
  talmeric::run_program(argc, argv);
}
