#pragma once

// Each test class of the widgets area runs through one of these; main() runs them all.
int runDirectoryEditTests(int argc, char** argv);
int runFileListBoxTests(int argc, char** argv);
int runPicturesTests(int argc, char** argv);
