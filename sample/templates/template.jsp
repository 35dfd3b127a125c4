<%@ page contentType="text/html" %>
<html>
<body>
</body>
</html>
