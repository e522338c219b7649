/*
 * Starts the gateway, naming the program by the base name of argv[0].
 */
#include <cstring>

#include "gateway/dispatch.h"

int main(int argc, char** argv) {
  const char* module = argc > 0 && argv[0] ? argv[0] : "mivot";
  if (const char* slash = std::strrchr(module, '/')) module = slash + 1;
  return mivot::RunGateway(module);
}
