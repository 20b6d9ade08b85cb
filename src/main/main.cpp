#include "application.h"

int main(int argc, char** argv)
{
    return rf::runApplication(argc, argv);
}
