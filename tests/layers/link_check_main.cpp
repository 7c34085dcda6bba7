// The entry point of the link checks: the layer's library is linked whole,
// so every one of its references must resolve in the layers below it.
int main() {
    return 0;
}
