// front/plov_main.cpp - program entry of plov.
int main() { return 0; }
