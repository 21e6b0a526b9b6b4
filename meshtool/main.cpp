#include "MeshTool.h"

int main(int argc, char **argv) {
	return MeshTool::run(argc, argv);
}
