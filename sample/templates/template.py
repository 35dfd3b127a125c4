#!/usr/bin/env python
"""New module."""
