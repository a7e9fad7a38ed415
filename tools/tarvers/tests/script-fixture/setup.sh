#!/usr/bin/env bash
# Stands in for scripts/setup.sh: the fixture needs nothing installed.
