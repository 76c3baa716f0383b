// extract/arjj_main.cpp - program entry of arjj, the companion extractor.
int main() { return 0; }
