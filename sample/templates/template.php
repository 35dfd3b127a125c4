<?php
// New page
?>
