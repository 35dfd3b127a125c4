public class Untitled {
    public static void main(String[] args) {
    }
}
