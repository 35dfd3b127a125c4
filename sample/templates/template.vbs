' New script
Option Explicit
