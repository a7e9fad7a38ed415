/* Stands in for the plug-in: the scripts only build it. */
int fixture_plugin(void) {
    return 0;
}
