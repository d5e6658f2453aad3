// korvel: the viewer.
#include "startup.h"

int main(int argc, char** argv) { return KorvelMain(argc, argv); }
